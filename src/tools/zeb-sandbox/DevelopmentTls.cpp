/*
 * Prepares the TLS configuration that the IM server presents to its clients. prepareDevelopmentTls
 * makes the key folder, lets makeFiles generate a CA and a server pair unless both server files
 * are there, and then reads the pair back from disk, so that generated and hand-placed files take
 * the same path. The caller's DevelopmentTls is filled in only after those steps have succeeded.
 */
#include "DevelopmentTls.h"

#include "base/FileWrite.h"
#include "base/TlsCertificates.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

namespace {

constexpr char kCaCertificate[] = "dev-im-ca.pem";
constexpr char kCaKey[] = "dev-im-ca.key";
constexpr char kServerCertificate[] = "dev-im-server.pem";
constexpr char kServerKey[] = "dev-im-server.key";

// The key goes first and && stops at a failure, so no certificate is written when its key could
// not be stored.
bool writePair(const QDir& dir, const Tls::PemPair& pair, const char* certificateName,
               const char* keyName, QString& error) {
    return Files::writeWhole(dir.filePath(QLatin1String(keyName)), pair.privateKey, &error,
                             Files::Access::OwnerOnly) &&
           Files::writeWhole(dir.filePath(QLatin1String(certificateName)), pair.certificate,
                             &error);
}

// The CA and a server certificate signed by it, written into `dir`.
bool makeFiles(const QDir& dir, QString& error) {
    // The CA pair is stored before the server pair: a first run that fails on the way leaves no
    // complete server pair, and the next start generates everything again.
    Tls::CertificateRequest caRequest;
    caRequest.commonName = QStringLiteral("zeb-sandbox development CA");
    caRequest.authority = true;
    const auto ca = Tls::makeCertificate(caRequest, nullptr, &error);
    if (!ca || !writePair(dir, *ca, kCaCertificate, kCaKey, error))
        return false;
    Tls::CertificateRequest serverRequest;
    serverRequest.commonName = QStringLiteral("localhost");
    serverRequest.hosts = {QStringLiteral("127.0.0.1"), QStringLiteral("::1"),
                           QStringLiteral("localhost")};
    const auto server = Tls::makeCertificate(serverRequest, &*ca, &error);
    return server && writePair(dir, *server, kServerCertificate, kServerKey, error);
}

bool readFile(const QString& path, QByteArray& bytes, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    bytes = file.readAll();
    return true;
}

} // namespace

// The suffix is added to an absolute path without a trailing slash: "/srv/up/" gives
// "/srv/up-keys", a folder beside the update folder and not below it, where the HTTP server looks
// for files.
QString sandboxKeyFolder(const QString& updateDir) {
    if (updateDir.isEmpty())
        return QDir::current().absoluteFilePath(QStringLiteral("zeb-sandbox-keys"));
    return QDir::cleanPath(QDir(updateDir).absolutePath()) + QStringLiteral("-keys");
}

bool prepareDevelopmentTls(const QString& keyFolder, DevelopmentTls& tls, QString& error) {
    const QDir dir(keyFolder);
    if (!QDir().mkpath(keyFolder)) {
        error = keyFolder + QStringLiteral(": cannot make the folder");
        return false;
    }
    const QString certificatePath = dir.filePath(QLatin1String(kServerCertificate));
    const QString keyPath = dir.filePath(QLatin1String(kServerKey));
    // One missing server file is enough to make the whole set anew, the CA included; clients that
    // loaded the earlier CA file then have to load the new one.
    if (!(QFile::exists(certificatePath) && QFile::exists(keyPath)) && !makeFiles(dir, error))
        return false;
    QByteArray certificatePem;
    QByteArray keyPem;
    if (!readFile(certificatePath, certificatePem, error) || !readFile(keyPath, keyPem, error))
        return false;
    // The file may hold the chain after the server's own certificate.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificatePem, QSsl::Pem);
    // QSslKey has to be told the algorithm and is null when the data does not fit it, so an RSA
    // key fails here and loads in the second attempt.
    QSslKey key(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
    if (chain.isEmpty() || key.isNull()) {
        error = certificatePath + QStringLiteral(" and ") + keyPath +
                QStringLiteral(": not a PEM certificate and its private key");
        return false;
    }
    tls.caFile = dir.filePath(QLatin1String(kCaCertificate));
    tls.configuration = QSslConfiguration::defaultConfiguration();
    tls.configuration.setLocalCertificateChain(chain);
    tls.configuration.setPrivateKey(key);
    tls.configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients have no certificate
    return true;
}
