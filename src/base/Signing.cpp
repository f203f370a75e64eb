/*
 * Signs programs with Ed25519 through OpenSSL and checks such signatures, hashing files with Qt.
 * Signing and checking meet in statement(): each builds the same text from the identity and the
 * hash, and that text, not the program's bytes, is what gets signed. A check first reads the key
 * and the ".sig" file, then takes a digest, computed here or handed in by the caller, and ends in
 * one OpenSSL verification. Failures travel as text: the helpers fill a reason or a refusal, which
 * the checks return in a Verdict and signFile() passes on through `error`. No state is kept
 * between calls.
 */
#include "base/Signing.h"

#include "base/SystemError.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include <memory>
#include <optional>

namespace {

// Lets unique_ptr free the OpenSSL object on each return path; unique_ptr calls its deleter only
// for a non-null pointer, so a failed allocation needs no special case.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Strict Base64: the text must decode whole to exactly `size` bytes.
std::optional<QByteArray> decodeExactly(const QString& text, qsizetype size) {
    // trimmed() lets the text end in a line feed, as text files often do; a line break inside the
    // text still aborts the decoding.
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // The callers hand these bytes to OpenSSL as raw keys and signatures, whose lengths are fixed:
    // 32 bytes come from 44 Base64 characters, 64 bytes from 88.
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return decoded.decoded;
}

const unsigned char* bytesOf(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// Opens `file` for reading when it holds at most `maxBytes`; false with `reason` otherwise.
bool openBounded(QFile& file, qint64 maxBytes, QString& reason) {
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // The bound is inclusive: a file of exactly `maxBytes` passes. After a refusal the file stays
    // open until the caller's QFile is destroyed.
    if (file.size() > maxBytes) {
        reason = file.fileName() + QStringLiteral(": 大于 %1 字节").arg(maxBytes);
        return false;
    }
    return true;
}

// A small file (a signature) whole; nullopt with `reason` when it cannot be read.
std::optional<QByteArray> readSmall(const QString& path, qint64 maxBytes, QString& reason) {
    QFile file(path);
    if (!openBounded(file, maxBytes, reason))
        return std::nullopt;
    // read() returns an empty array both at the end of the file and on an error, so error() has to
    // tell them apart. An empty signature file passes here and is refused later, when it does not
    // decode to 64 bytes.
    QByteArray bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError) {
        reason = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    return bytes;
}

Signing::Verdict refuse(QString reason) {
    return {false, std::move(reason), {}};
}

constexpr qint64 kMaxSignatureFileBytes = 4096;

} // namespace

QByteArray Signing::statement(const Identity& identity, const QByteArray& sha256Hex) {
    // The version is trimmed and the name is not: " 4.153 " and "4.153" give one statement, while
    // a space added to the name gives another. Signer and checker must agree on each byte, so a
    // change to this layout makes existing signatures stop verifying.
    return "ZEB signed file 1\nname=" + identity.name.toUtf8() +
           "\nversion=" + identity.version.trimmed().toUtf8() + "\nsha256=" + sha256Hex + '\n';
}

namespace {

// The hex SHA-256 of what is left to read in `file` (at most kMaxProgramBytes), read in pieces.
std::optional<QByteArray> sha256OfOpen(QFile& file, const QString& name, QString& reason) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // One buffer serves all reads: a file of 512 MiB takes 2048 full pieces of 256 KiB. It can
    // stay uninitialized because only the `n` bytes just read are hashed.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0) {
            reason = name + QStringLiteral(": ") + file.errorString();
            return std::nullopt;
        }
        if (n == 0)
            break;
        // Counted before the piece is hashed. For sha256OfDescriptor(), which does not look at the
        // size beforehand, this is the only place where the limit is applied.
        total += n;
        if (total > Signing::kMaxProgramBytes) { // grew while it was read
            reason = name + QStringLiteral(": 大于 %1 字节").arg(Signing::kMaxProgramBytes);
            return std::nullopt;
        }
        hash.addData(QByteArrayView(buffer.constData(), n));
    }
    // toHex() gives 64 lower-case digits, the form that statement() puts after "sha256=".
    return hash.result().toHex();
}

} // namespace

std::optional<QByteArray> Signing::sha256OfFile(const QString& path, QString& reason) {
    QFile file(path);
    if (!openBounded(file, kMaxProgramBytes, reason))
        return std::nullopt;
    return sha256OfOpen(file, path, reason);
}

std::optional<QByteArray> Signing::sha256OfDescriptor(int fd, const QString& name,
                                                      QString& reason) {
    QFile file;
    // The caller may have read from the descriptor already, so it is rewound first; one that
    // cannot seek, such as a pipe, is refused. DontCloseHandle leaves the descriptor open for the
    // caller, but its offset has moved to where the reading stopped.
    if (::lseek(fd, 0, SEEK_SET) != 0 ||
        !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) {
        reason = name + QStringLiteral(": ") + SystemError::text(errno);
        return std::nullopt;
    }
    return sha256OfOpen(file, name, reason);
}

namespace {

// The key and the signature bytes, read and checked for form before any program byte is.
struct SignatureInput {
    QByteArray key;
    QByteArray signature;
};

// On nullopt `refusal` holds the verdict to return; on success it is left untouched. The key is
// checked before the signature file is opened, so a bad setting is reported even when the ".sig"
// is missing too.
std::optional<SignatureInput> readSignatureInput(const QString& programPath,
                                                 const QString& publicKeyBase64,
                                                 Signing::Verdict& refusal) {
    // A blank setting gets its own message, apart from a malformed key, so that the operator can
    // tell "not set" from "set wrongly".
    if (publicKeyBase64.trimmed().isEmpty()) {
        refusal =
            refuse(programPath + QStringLiteral(": 没有检查签名的公钥 (没有设置 UpdatePublicKey)"));
        return std::nullopt;
    }
    const std::optional<QByteArray> key = decodeExactly(publicKeyBase64, Signing::kPublicKeyBytes);
    if (!key) {
        refusal = refuse(QStringLiteral("UpdatePublicKey 不是 32 字节 Ed25519 公钥的 Base64 文字"));
        return std::nullopt;
    }
    const QString signaturePath = programPath + QStringLiteral(".sig");
    QString reason;
    const std::optional<QByteArray> signatureText =
        readSmall(signaturePath, kMaxSignatureFileBytes, reason);
    if (!signatureText) {
        refusal = refuse(reason);
        return std::nullopt;
    }
    const std::optional<QByteArray> signature =
        decodeExactly(QString::fromLatin1(*signatureText), Signing::kSignatureBytes);
    if (!signature) {
        refusal =
            refuse(signaturePath + QStringLiteral(": 不是 64 字节 Ed25519 签名的 Base64 文字"));
        return std::nullopt;
    }
    return SignatureInput{*key, *signature};
}

Signing::Verdict checkSignature(const SignatureInput& input, const QString& programPath,
                                const QByteArray& digest, const Signing::Identity& identity) {
    const QByteArray signedText = Signing::statement(identity, digest);
    const Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(input.key),
                                                static_cast<size_t>(input.key.size())));
    const MdCtx ctx(EVP_MD_CTX_new());
    // The digest argument is null because Ed25519 does its own hashing and OpenSSL accepts no
    // separate digest for it.
    if (!pkey || !ctx ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return refuse(programPath + QStringLiteral(": 无法准备签名检查"));
    // Ed25519 is verified in one call over the whole statement; there is no piecewise update. The
    // result is 1 for a match, 0 for a mismatch and may be negative on an error, so only a
    // comparison with 1 refuses both of the others.
    const int verified = EVP_DigestVerify(
        ctx.get(), bytesOf(input.signature), static_cast<size_t>(input.signature.size()),
        bytesOf(signedText), static_cast<size_t>(signedText.size()));
    if (verified != 1)
        return refuse(programPath + QStringLiteral(": 签名与这个文件 (") + identity.name +
                      QStringLiteral(" 版本 ") + identity.version.trimmed() +
                      QStringLiteral(") 不符"));
    return {true, {}, digest};
}

} // namespace

// The verdict speaks for the bytes read during this call; its sha256 says which bytes those were.
Signing::Verdict Signing::verifyProgram(const QString& programPath, const Identity& identity,
                                        const QString& publicKeyBase64) {
    Verdict refusal;
    const std::optional<SignatureInput> input =
        readSignatureInput(programPath, publicKeyBase64, refusal);
    if (!input)
        return refusal;
    QString reason;
    const std::optional<QByteArray> digest = sha256OfFile(programPath, reason);
    if (!digest)
        return refuse(reason);
    return checkSignature(*input, programPath, *digest, identity);
}

// The program itself is not opened: `programPath` only locates the ".sig" and names the file in
// refusals. `sha256Hex` enters the statement unchanged, so upper-case digits of the right hash
// would not verify.
Signing::Verdict Signing::verifyDigest(const QString& programPath, const QByteArray& sha256Hex,
                                       const Identity& identity, const QString& publicKeyBase64) {
    Verdict refusal;
    const std::optional<SignatureInput> input =
        readSignatureInput(programPath, publicKeyBase64, refusal);
    if (!input)
        return refusal;
    return checkSignature(*input, programPath, sha256Hex, identity);
}

Signing::KeyPair Signing::generateKeyPair() {
    EVP_PKEY* raw = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    // The chain stops at the first failure and then leaves `raw` null or owned by `pkey` below.
    // The key does not depend on the context, which is freed right after in either case.
    const bool made = ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &raw) == 1;
    EVP_PKEY_CTX_free(ctx);
    const Pkey pkey(raw);
    if (!made)
        return {};
    QByteArray publicKey(kPublicKeyBytes, '\0');
    // A raw Ed25519 private key is a 32-byte seed, as long as the public key, so one constant
    // sizes both.
    QByteArray privateKey(kPublicKeyBytes, '\0');
    size_t publicSize = static_cast<size_t>(publicKey.size());
    size_t privateSize = static_cast<size_t>(privateKey.size());
    if (EVP_PKEY_get_raw_public_key(pkey.get(), reinterpret_cast<unsigned char*>(publicKey.data()),
                                    &publicSize) != 1 ||
        EVP_PKEY_get_raw_private_key(
            pkey.get(), reinterpret_cast<unsigned char*>(privateKey.data()), &privateSize) != 1)
        return {};
    return {QString::fromLatin1(publicKey.toBase64()), QString::fromLatin1(privateKey.toBase64())};
}

QString Signing::sign(const QByteArray& bytes, const QString& privateKeyBase64) {
    const std::optional<QByteArray> key = decodeExactly(privateKeyBase64, kPublicKeyBytes);
    if (!key)
        return {};
    const Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytesOf(*key),
                                                 static_cast<size_t>(key->size())));
    const MdCtx ctx(EVP_MD_CTX_new());
    QByteArray signature(kSignatureBytes, '\0');
    // Goes in as the room in the buffer and comes back as the length written, which for Ed25519 is
    // the full 64 bytes, so the array needs no cutting.
    size_t size = static_cast<size_t>(signature.size());
    if (!pkey || !ctx ||
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       bytesOf(bytes), static_cast<size_t>(bytes.size())) != 1)
        return {};
    return QString::fromLatin1(signature.toBase64());
}

bool Signing::signFile(const QString& programPath, const Identity& identity,
                       const QString& privateKeyBase64, QString* error) {
    QString reason;
    const std::optional<QByteArray> digest = sha256OfFile(programPath, reason);
    // Without a digest nothing is signed, so an empty signature stands for either failure;
    // `digest` then decides whether the hashing reason or the general signing message is reported.
    const QString signature =
        digest ? sign(statement(identity, *digest), privateKeyBase64) : QString();
    if (signature.isEmpty()) {
        if (error)
            *error = digest ? programPath + QStringLiteral(": 无法签名") : reason;
        return false;
    }
    // Opened only once a signature exists, so a failure to hash or sign leaves an earlier ".sig"
    // as it was.
    QFile file(programPath + QStringLiteral(".sig"));
    const QByteArray text = signature.toLatin1();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        if (error)
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}
