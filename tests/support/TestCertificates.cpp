/*
 * Makes a CA and a server certificate signed by it as the object is constructed, and hands out the
 * server's pair as a ready QSslConfiguration. A pair that cannot be made fails the running test
 * without stopping it, and its member keeps its default value.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <gtest/gtest.h>

TestCertificates::TestCertificates(const TestServerCertificate& server) {
    QString error;
    Tls::CertificateRequest ca;
    ca.commonName = QStringLiteral("test CA");
    ca.authority = true;
    const auto caPair = Tls::makeCertificate(ca, nullptr, &error);
    EXPECT_TRUE(caPair) << error.toStdString();
    if (!caPair)
        return;
    // Stored before the leaf is made, since the leaf's issuer is m_ca.
    m_ca = *caPair;
    Tls::CertificateRequest leaf;
    leaf.commonName = server.hosts.value(0, QStringLiteral("nobody"));
    leaf.hosts = server.hosts;
    leaf.validFrom = server.validFrom;
    leaf.validUntil = server.validUntil;
    const auto leafPair = Tls::makeCertificate(leaf, &m_ca, &error);
    EXPECT_TRUE(leafPair) << error.toStdString();
    if (leafPair)
        m_server = *leafPair;
}

QSslConfiguration TestCertificates::serverConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(m_server.certificate, QSsl::Pem));
    // QSslKey is told the algorithm, so this works only while the PEM text holds an EC key.
    configuration.setPrivateKey(QSslKey(m_server.privateKey, QSsl::Ec, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

void TestCertificates::write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // ASSERT_TRUE returns from this function only: the caller goes on after a failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}
