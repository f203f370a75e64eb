#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 signatures (RFC 8032) of downloaded programs. Beside each program file F lies F +
// ".sig": the Base64 text of the 64-byte signature of F's bytes. Nothing downloaded is started
// unless its signature verifies against the configured public key.
namespace Signing {

constexpr qsizetype kPublicKeyBytes = 32;
constexpr qsizetype kSignatureBytes = 64;
// Programs larger than this are refused unread (a download that ran away).
constexpr qint64 kMaxProgramBytes = 512LL * 1024 * 1024;

// The outcome of a check: ok, or why the program must not be started.
struct Verdict {
    bool ok = false;
    QString reason; // set when !ok: names the file and what is wrong
};

// Checks `programPath` against `programPath + ".sig"` with the public key `publicKeyBase64`
// (Base64 of the 32 raw key bytes, the setting UpdatePublicKey). Refused with a reason when no
// key is configured, the key or the signature is malformed, a file is missing or unreadable,
// or the signature does not match the bytes.
[[nodiscard]] Verdict verifyProgram(const QString& programPath, const QString& publicKeyBase64);

// A new key pair as Base64 texts (raw 32-byte keys), for the sandbox's development key and
// tests. Empty texts when the library cannot make one.
struct KeyPair {
    QString publicKeyBase64;
    QString privateKeyBase64;
};
[[nodiscard]] KeyPair generateKeyPair();

// The Base64 signature of `bytes` with the raw private key; empty on failure.
[[nodiscard]] QString sign(const QByteArray& bytes, const QString& privateKeyBase64);

// Writes `programPath + ".sig"` for the file's current bytes; false with `error` on failure.
[[nodiscard]] bool signFile(const QString& programPath, const QString& privateKeyBase64,
                            QString* error = nullptr);

} // namespace Signing
