#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Ed25519 signatures (RFC 8032) of downloaded programs. Beside each program file F lies F +
// ".sig": the Base64 text of the 64-byte signature of F's signed statement, four lines that say
// what F is:
//
//   ZEB signed file 1
//   name=<the file's name on the update server>
//   version=<the version it is; "-" for the speech installer>
//   sha256=<64 lower-case hex digits of the SHA-256 of F's bytes>
//
// each ended by LF. The checker builds the statement from the name it asked for, the version
// it was offered and the hash of the bytes it holds, so a file signed as another program or as
// another version fails like a tampered one. Nothing downloaded is started unless it verifies.
namespace Signing {

constexpr qsizetype kPublicKeyBytes = 32;
constexpr qsizetype kSignatureBytes = 64;
// Programs larger than this are refused unread (a download that ran away).
constexpr qint64 kMaxProgramBytes = 512LL * 1024 * 1024;
// The version of a file that has none of its own (the speech installer).
inline const QString kNoVersion = QStringLiteral("-");

// What a signature says a file is.
struct Identity {
    QString name;    // as on the update server, e.g. "ZEBPrinter.exe"
    QString version; // e.g. "4.153", or kNoVersion
};

// The outcome of a check: ok, or why the program must not be started.
struct Verdict {
    bool ok = false;
    QString reason;    // set when !ok: names the file and what is wrong
    QByteArray sha256; // set when ok: the lower-case hex SHA-256 of the bytes that verified
};

// The signed statement for `identity` and the lower-case hex SHA-256 `sha256Hex`.
[[nodiscard]] QByteArray statement(const Identity& identity, const QByteArray& sha256Hex);

// The lower-case hex SHA-256 of the file at `path`, read in pieces (memory stays small);
// nullopt with `reason` when it cannot be read or is larger than kMaxProgramBytes.
[[nodiscard]] std::optional<QByteArray> sha256OfFile(const QString& path, QString& reason);

// The same for the file open on the descriptor `fd` (read from its start; `name` names it in
// `reason`), so that what is hashed is the very file that is then used.
[[nodiscard]] std::optional<QByteArray> sha256OfDescriptor(int fd, const QString& name,
                                                           QString& reason);

// Checks `programPath` against `programPath + ".sig"` as the file `identity` with the public
// key `publicKeyBase64` (Base64 of the 32 raw key bytes, the setting UpdatePublicKey). Refused
// with a reason when no key is configured, the key or the signature is malformed, a file is
// missing or unreadable, or the signature is not one of this file as `identity`.
[[nodiscard]] Verdict verifyProgram(const QString& programPath, const Identity& identity,
                                    const QString& publicKeyBase64);
// The same check for bytes already hashed: `sha256Hex` is the SHA-256 of the program's bytes
// as the caller read them; only the signature file is read from `programPath + ".sig"`.
[[nodiscard]] Verdict verifyDigest(const QString& programPath, const QByteArray& sha256Hex,
                                   const Identity& identity, const QString& publicKeyBase64);

// A new key pair as Base64 texts (raw 32-byte keys), for the sandbox's development key and
// tests. Empty texts when the library cannot make one.
struct KeyPair {
    QString publicKeyBase64;
    QString privateKeyBase64;
};
[[nodiscard]] KeyPair generateKeyPair();

// The Base64 signature of `bytes` with the raw private key; empty on failure.
[[nodiscard]] QString sign(const QByteArray& bytes, const QString& privateKeyBase64);

// Writes `programPath + ".sig"`: the signature of the file's current bytes as `identity`;
// false with `error` on failure.
[[nodiscard]] bool signFile(const QString& programPath, const Identity& identity,
                            const QString& privateKeyBase64, QString* error = nullptr);

} // namespace Signing
