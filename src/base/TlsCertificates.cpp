/*
 * Builds X.509 certificates with OpenSSL and returns them as PEM text. makeCertificate() generates
 * a fresh key, parses the issuer's PEM pair if one is given, fills in and signs the certificate,
 * and has toPem() write out both. The first refused step ends the work: its cause is taken from
 * OpenSSL's error queue by fail(), and the owning pointers free whatever was made so far.
 */
#include "base/TlsCertificates.h"

#include <QHostAddress>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>

namespace Tls {
namespace {

template <auto Free> struct Deleter {
    template <typename T> void operator()(T* pointer) const { Free(pointer); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

bool fail(QString* error, const char* step) {
    if (error) {
        char text[256] = {};
        // Takes the oldest queued error, the one nearest the cause; later entries tend to be its
        // consequences.
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        *error = QStringLiteral("%1: %2").arg(QLatin1String(step), QLatin1String(text));
    }
    // Drops the remaining entries, which a later failure on this thread would otherwise report as
    // its own.
    ERR_clear_error();
    return false;
}

QByteArray bioBytes(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The BIO still owns `data`, so the bytes are copied here and outlive it.
    return QByteArray(data, static_cast<qsizetype>(size));
}

Pkey readKey(const QByteArray& pem) {
    // The BIO reads straight from the buffer of `pem` without copying it, so `pem` must outlive
    // the parse. Text that holds no readable key gives a null pointer.
    Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    return Pkey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

Certificate readCertificate(const QByteArray& pem) {
    Bio bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    return Certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

QByteArray alternativeNames(const QStringList& hosts) {
    QStringList names;
    for (const QString& host : hosts)
        names << (QHostAddress(host).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) +
                     host;
    return names.join(u',').toUtf8();
}

bool addExtension(X509* certificate, X509V3_CTX& context, int nid, const QByteArray& value) {
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData()));
    // X509_add_ext() stores a copy, so the extension made here is still freed on return; -1
    // appends it.
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

bool addExtensions(X509* certificate, X509* issuer, const CertificateRequest& request) {
    X509V3_CTX context;
    // The context is where "hash" finds the subject's public key and "keyid" the issuer's key
    // identifier, so the key must already be set in the certificate.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    if (request.authority)
        return addExtension(certificate, context, NID_basic_constraints, "critical,CA:TRUE") &&
               addExtension(certificate, context, NID_key_usage, "critical,keyCertSign,cRLSign") &&
               addExtension(certificate, context, NID_subject_key_identifier, "hash");
    // For a self-signed certificate `issuer` is the certificate itself. It has no subject key
    // identifier on this branch, so "keyid" would have nothing to copy and is left out.
    return addExtension(certificate, context, NID_basic_constraints, "critical,CA:FALSE") &&
           addExtension(certificate, context, NID_key_usage, "critical,digitalSignature") &&
           addExtension(certificate, context, NID_ext_key_usage, "serverAuth") &&
           (issuer == certificate ||
            addExtension(certificate, context, NID_authority_key_identifier, "keyid")) &&
           (request.hosts.isEmpty() || addExtension(certificate, context, NID_subject_alt_name,
                                                    alternativeNames(request.hosts)));
}

bool setSerialAndName(X509* certificate, const CertificateRequest& request) {
    std::unique_ptr<BIGNUM, Deleter<BN_free>> serial(BN_new());
    // At most 127 random bits keep the serial positive and within 16 bytes.
    if (!serial || !BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)))
        return false;
    const QByteArray commonName = request.commonName.toUtf8();
    X509_NAME* name = X509_get_subject_name(certificate);
    // The first -1 makes OpenSSL measure the name up to its terminating null, which QByteArray
    // supplies.
    return X509_NAME_add_entry_by_txt(
               name, "CN", MBSTRING_UTF8,
               reinterpret_cast<const unsigned char*>(commonName.constData()), -1, -1, 0) == 1;
}

std::optional<PemPair> toPem(EVP_PKEY* key, X509* certificate, QString* error) {
    Bio keyBio(BIO_new(BIO_s_mem()));
    Bio certificateBio(BIO_new(BIO_s_mem()));
    if (!keyBio || !certificateBio ||
        !PEM_write_bio_PrivateKey(keyBio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) ||
        !PEM_write_bio_X509(certificateBio.get(), certificate)) {
        fail(error, "PEM");
        return std::nullopt;
    }
    return PemPair{bioBytes(certificateBio.get()), bioBytes(keyBio.get())};
}

} // namespace

std::optional<PemPair> makeCertificate(const CertificateRequest& request, const PemPair* issuer,
                                       QString* error) {
    Pkey key(EVP_EC_gen("P-256"));
    Certificate certificate(X509_new());
    if (!key || !certificate) {
        fail(error, "key");
        return std::nullopt;
    }
    Pkey issuerKey = issuer ? readKey(issuer->privateKey) : nullptr;
    Certificate issuerCertificate = issuer ? readCertificate(issuer->certificate) : nullptr;
    if (issuer && (!issuerKey || !issuerCertificate)) {
        fail(error, "issuer");
        return std::nullopt;
    }
    // Both are borrowed from the owning pointers above; without an issuer the new certificate and
    // key sign themselves.
    X509* signer = issuer ? issuerCertificate.get() : certificate.get();
    EVP_PKEY* signingKey = issuer ? issuerKey.get() : key.get();
    // The order matters: a self-signed certificate copies its issuer name from the subject set
    // just before, the extensions need the public key, and the signature covers everything, so it
    // comes last. Version 2 means X.509 v3, as the field counts from zero.
    if (!X509_set_version(certificate.get(), 2) || !setSerialAndName(certificate.get(), request) ||
        !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), request.validFrom.count()) ||
        !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), request.validUntil.count()) ||
        !X509_set_pubkey(certificate.get(), key.get()) ||
        !X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)) ||
        !addExtensions(certificate.get(), signer, request) ||
        !X509_sign(certificate.get(), signingKey, EVP_sha256())) {
        fail(error, "certificate");
        return std::nullopt;
    }
    return toPem(key.get(), certificate.get(), error);
}

} // namespace Tls
