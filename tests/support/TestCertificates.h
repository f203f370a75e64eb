#pragma once

#include "base/TlsCertificates.h"

#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <chrono>

// A private CA and a server certificate it signed, for TLS peers in tests.
struct TestServerCertificate {
    QStringList hosts = {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")};
    std::chrono::seconds validFrom{-3600};
    std::chrono::seconds validUntil{std::chrono::hours(24)};
};

class TestCertificates {
public:
    explicit TestCertificates(const TestServerCertificate& server = {});

    [[nodiscard]] const Tls::PemPair& ca() const { return m_ca; }
    [[nodiscard]] const Tls::PemPair& server() const { return m_server; }
    // The server's side of a TLS peer: its certificate and key.
    [[nodiscard]] QSslConfiguration serverConfiguration() const;
    // Writes `bytes` to `path`; fails the test when it cannot.
    static void write(const QString& path, const QByteArray& bytes);

private:
    Tls::PemPair m_ca;
    Tls::PemPair m_server;
};
