#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace Tls {

// A certificate and its private key, both PEM.
struct PemPair {
    QByteArray certificate;
    QByteArray privateKey;
};

// What a new certificate says of itself. The validity is counted from now: a negative end makes
// an expired certificate.
struct CertificateRequest {
    QString commonName;
    QStringList hosts;      // subject alternative names: IP addresses as such, anything else a name
    bool authority = false; // a CA that signs others, rather than a server's certificate
    std::chrono::seconds validFrom{-3600};
    std::chrono::seconds validUntil{std::chrono::hours(24 * 3650)};
};

// Makes a P-256 key and a certificate for it, signed by `issuer` (self-signed without one).
// Nullopt with `error` when OpenSSL refuses a step.
[[nodiscard]] std::optional<PemPair>
makeCertificate(const CertificateRequest& request, const PemPair* issuer, QString* error = nullptr);

} // namespace Tls
