#include "base/TlsPeerCheck.h"

#include "base/HostName.h"
#include "base/SystemError.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

namespace Tls {
namespace {

QString subjectOf(X509* certificate) {
    if (!certificate)
        return QStringLiteral("?");
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio ||
        X509_NAME_print_ex(bio.get(), X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253) < 0)
        return QStringLiteral("?");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, static_cast<qsizetype>(size));
}

// X509_V_OK when the certificate names `host`, else the mismatch error.
int hostError(X509* certificate, const QString& host) {
    const QByteArray bare = withoutBrackets(host).toUtf8();
    if (!QHostAddress(QString::fromUtf8(bare)).isNull())
        return X509_check_ip_asc(certificate, bare.constData(), 0) == 1
                   ? X509_V_OK
                   : X509_V_ERR_IP_ADDRESS_MISMATCH;
    return X509_check_host(certificate, bare.constData(), static_cast<size_t>(bare.size()),
                           X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1
               ? X509_V_OK
               : X509_V_ERR_HOSTNAME_MISMATCH;
}

} // namespace

bool trustForClient(SSL_CTX* context, const QString& caFile, QString* error) {
    // libwebsockets 4.1 loads the system's store too; loading it here keeps it trusted whatever
    // the library's build. It may be missing on a bare machine, where the CA file may still do.
    if (SSL_CTX_set_default_verify_paths(context) != 1)
        ERR_clear_error();
    if (caFile.isEmpty())
        return true;
    const QByteArray path = QFile::encodeName(caFile);
    if (SSL_CTX_load_verify_locations(context, path.constData(), nullptr) == 1)
        return true;
    ERR_clear_error();
    if (error)
        *error = caFileProblem(caFile);
    return false;
}

QString caFileProblem(const QString& caFile) {
    QFile file(caFile);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("CA 文件 ") + caFile + QStringLiteral(": ") +
               SystemError::explained(file.errorString());
    // A CA file is small; a file far larger is not one.
    constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
    if (file.size() > kMaxBytes ||
        QSslCertificate::fromData(file.read(kMaxBytes), QSsl::Pem).isEmpty())
        return QStringLiteral("CA 文件 ") + caFile + QStringLiteral(": 没有 PEM 证书");
    return {};
}

bool checkServerCertificate(X509_STORE_CTX* store, bool chainOk, const QString& host,
                            QString& failure) {
    X509* certificate = X509_STORE_CTX_get_current_cert(store);
    const int verdict = X509_STORE_CTX_get_error(store);
    const bool nameRefused =
        verdict == X509_V_ERR_HOSTNAME_MISMATCH || verdict == X509_V_ERR_IP_ADDRESS_MISMATCH;
    if (X509_STORE_CTX_get_error_depth(store) == 0 && (chainOk || nameRefused)) {
        const int error = hostError(certificate, host);
        if (error != X509_V_OK) {
            X509_STORE_CTX_set_error(store, error);
            chainOk = false;
        } else if (!chainOk) {
            // The library checked the Host field's name, which for an IPv6 address in brackets
            // is not the address; the check of the host itself stands. OpenSSL checks the name
            // before the trust and the signatures and dates, which still follow.
            X509_STORE_CTX_set_error(store, X509_V_OK);
            chainOk = true;
        }
    }
    if (chainOk)
        return true;
    if (failure.isEmpty())
        failure = QStringLiteral("证书 ") + subjectOf(certificate) + QStringLiteral(": ") +
                  QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
    return false;
}

} // namespace Tls
