/*
 * Runs the client against loopback servers that hold freshly made certificates and checks which
 * TLS connections it accepts and how it words a refusal. A test builds a peer, which writes its CA
 * certificate to a temporary file, then gives the client its TLS settings and opens a connection.
 * A shared helper spins the event loop until the client reports either success or an exception,
 * and returns that as one string to compare. The TLS settings have to be in place before the
 * connection is opened. Expected refusals start with the host and port, so they are put together
 * once the server's port is known.
 */
#include "base/LwsWebSocketClient.h"

#include "support/EventLoop.h"
#include "support/LocalImServer.h"
#include "support/TestCertificates.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// What the client reported of one attempt: "connected", or the exception's text.
QString outcomeOf(LwsWebSocketClient& client, const QString& host, quint16 port) {
    // Empty means nothing has been reported yet, which is what the wait below tests.
    QString outcome;
    QObject::connect(&client, &WebSocketClient::connected,
                     [&] { outcome = QStringLiteral("connected"); });
    QObject::connect(&client, &WebSocketClient::exceptionOccurred,
                     [&](const QString& reason) { outcome = reason; });
    client.open(host, port);
    // A wait that gives up returns a text of its own, so a comparison in the calling test fails
    // with a readable value.
    if (!spinEventLoopUntil([&] { return !outcome.isEmpty(); }))
        return QStringLiteral("(nothing reported)");
    return outcome;
}

// A TLS server with a certificate the test made, and a CA file of the CA that signed it.
struct TlsPeer {
    explicit TlsPeer(const TestServerCertificate& certificate,
                     const QHostAddress& address = QHostAddress::LocalHost)
        : certificates(certificate)
        , server(certificates.serverConfiguration(), address) {
        TestCertificates::write(caFile(), certificates.ca().certificate);
        server.setAnswerLogin(true);
    }
    [[nodiscard]] QString caFile() const { return dir.filePath(QStringLiteral("ca.pem")); }

    // Declaration order matters: the server's initializer reads its configuration from
    // certificates, so certificates must be constructed first. The directory lives as long as the
    // peer and takes the CA file with it when destroyed.
    QTemporaryDir dir;
    TestCertificates certificates;
    LocalImServer server;
};

TEST(LwsWebSocketTls, TheServersCertificateIsVerifiedAndARefusalNamesTheReason) {
    const TestServerCertificate good;
    const struct {
        const char* name;
        TestServerCertificate certificate;
        // A case that passes {} here gets an empty string, not this default; the loop turns empty
        // back into 127.0.0.1.
        QString host = QStringLiteral("127.0.0.1");
        // When false, the client gets an empty path and falls back to the system's store, which
        // does not hold the CA made for this test.
        bool withCaFile = true;
        QString outcome; // "connected", or what follows "<host>:<port>: "
    } cases[] = {
        {"signed by the CA file's CA, for the address",
         good,
         {},
         true,
         QStringLiteral("connected")},
        {"signed by the CA file's CA, for the name", good, QStringLiteral("localhost"), true,
         QStringLiteral("connected")},
        {"a CA that is not trusted",
         good,
         {},
         false,
         QStringLiteral("证书 CN=127.0.0.1: unable to get local issuer certificate")},
        {"for another address",
         {{QStringLiteral("127.0.0.2")}},
         {},
         true,
         QStringLiteral("证书 CN=127.0.0.2: IP address mismatch")},
        {"for another name",
         {{QStringLiteral("other.invalid")}},
         QStringLiteral("localhost"),
         true,
         QStringLiteral("证书 CN=other.invalid: hostname mismatch")},
        {"expired",
         {.validFrom = -48h, .validUntil = -24h},
         {},
         true,
         QStringLiteral("证书 CN=127.0.0.1: certificate has expired")},
        {"not valid yet",
         {.validFrom = 24h, .validUntil = 48h},
         {},
         true,
         QStringLiteral("证书 CN=127.0.0.1: certificate is not yet valid")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsPeer peer(c.certificate);
        const QString host = c.host.isEmpty() ? QStringLiteral("127.0.0.1") : c.host;
        LwsWebSocketClient client;
        // The peer is built anew for each case, so the CA file is the one that signed this case's
        // certificate.
        client.setTls({true, c.withCaFile ? peer.caFile() : QString()});
        const QString outcome = outcomeOf(client, host, peer.server.port());
        if (c.outcome == QStringLiteral("connected")) {
            ASSERT_EQ(outcome, c.outcome);
            // A text that arrives intact shows that the link carries data after the handshake, not
            // just that it was reported as connected.
            client.sendText(QStringLiteral("MyWebSocket_Login<p>T1<p>Single"));
            ASSERT_TRUE(peer.server.waitForFrames(1));
            EXPECT_EQ(peer.server.frames().first(),
                      QStringLiteral("MyWebSocket_Login<p>T1<p>Single"));
        } else {
            // For the other.invalid case this gives "localhost:<port>: 证书 CN=other.invalid:
            // hostname mismatch": the host that was asked for comes first, then the name in the
            // certificate.
            EXPECT_EQ(outcome, host + u':' + QString::number(peer.server.port()) +
                                   QStringLiteral(": ") + c.outcome);
            EXPECT_FALSE(client.isActive());
            // A refused server must not have received any text.
            EXPECT_EQ(peer.server.frames(), QStringList());
        }
    }
}

// Without a CA file the system's store is trusted: OpenSSL's default store, which SSL_CERT_FILE
// names in place of /etc/ssl/certs for this test's process.
TEST(LwsWebSocketTls, TheSystemsTrustedCertificatesAreTrusted) {
    TlsPeer peer(TestServerCertificate{});
    const QByteArray before = qgetenv("SSL_CERT_FILE");
    // The environment belongs to the whole process, so the old value is put back below. It has to
    // be set before the connection is opened.
    qputenv("SSL_CERT_FILE", QFile::encodeName(peer.caFile()));
    LwsWebSocketClient client;
    client.setTls({true, QString()});
    // EXPECT rather than ASSERT: a failure here must not return before the variable is restored.
    EXPECT_EQ(outcomeOf(client, QStringLiteral("127.0.0.1"), peer.server.port()),
              QStringLiteral("connected"));
    // Null means the variable was not set, so it is removed instead of being left behind as an
    // empty value.
    if (before.isNull())
        qunsetenv("SSL_CERT_FILE");
    else
        qputenv("SSL_CERT_FILE", before);
}

// An IPv6 address as URLs write it, "[::1]": the certificate must name the address ::1.
TEST(LwsWebSocketTls, AnIpv6AddressInBracketsIsTheAddressTheCertificateMustName) {
    // Port 0 asks for any free port; the probe only finds out whether ::1 can be listened on, and
    // each case then starts its own server.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    probe.close();
    const struct {
        const char* name;
        TestServerCertificate certificate;
        // %1 stands for the port, unknown until the peer listens. The host keeps its brackets in
        // the message, while the certificate's name has none.
        QString outcome;
    } cases[] = {
        {"for ::1", {{QStringLiteral("::1")}}, QStringLiteral("connected")},
        {"for ::2",
         {{QStringLiteral("::2")}},
         QStringLiteral("[::1]:%1: 证书 CN=::2: IP address mismatch")},
        {"for ::1, expired",
         {{QStringLiteral("::1")}, -48h, -24h},
         QStringLiteral("[::1]:%1: 证书 CN=::1: certificate has expired")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsPeer peer(c.certificate, QHostAddress::LocalHostIPv6);
        LwsWebSocketClient client;
        client.setTls({true, peer.caFile()});
        // "connected" has no placeholder, and QString::arg would print a warning for it.
        const QString expected =
            c.outcome.contains(QLatin1String("%1")) ? c.outcome.arg(peer.server.port()) : c.outcome;
        EXPECT_EQ(outcomeOf(client, QStringLiteral("[::1]"), peer.server.port()), expected);
    }
}

TEST(LwsWebSocketTls, ACaFileThatCannotBeUsedEndsTheAttemptWithItsReason) {
    QTemporaryDir dir;
    // This path is never created, so it tests a file that cannot be opened; the next one exists
    // but holds no certificate.
    const QString missing = dir.filePath(QStringLiteral("missing.pem"));
    const QString notPem = dir.filePath(QStringLiteral("not.pem"));
    TestCertificates::write(notPem, "just text\n");
    TlsPeer peer(TestServerCertificate{});
    for (const QString& file : {missing, notPem}) {
        SCOPED_TRACE(file.toStdString());
        LwsWebSocketClient client;
        client.setTls({true, file});
        const QString outcome = outcomeOf(client, QStringLiteral("127.0.0.1"), peer.server.port());
        // Only the part up to the file's path is compared; the reason that follows it is left
        // open.
        EXPECT_TRUE(outcome.contains(QStringLiteral(": CA 文件 ") + file + QStringLiteral(": ")))
            << outcome.toStdString();
    }
}

// A plain server asked for TLS (it waits for a request it can read), and a TLS server asked in
// clear: neither connects.
TEST(LwsWebSocketTls, TlsAndPlainPeersDoNotMix) {
    LocalImServer plain;
    TlsPeer peer(TestServerCertificate{});
    // The plain server never answers the TLS greeting, so the attempt ends only when the first
    // value, the connect time-out, runs out; 500 ms keeps that wait short.
    const WebSocketTimings shortConnect{500ms, 180s, 10s, 3s};
    LwsWebSocketClient overTls(shortConnect);
    overTls.setTls({true, peer.caFile()});
    const QString atPlain = QStringLiteral("127.0.0.1:%1: ").arg(plain.port());
    EXPECT_EQ(outcomeOf(overTls, QStringLiteral("127.0.0.1"), plain.port()),
              atPlain + QStringLiteral("连接超时 (10060)"));
    LwsWebSocketClient inClear(shortConnect);
    // Only the lack of a connection is required here; the wording of the failure is not fixed.
    EXPECT_NE(outcomeOf(inClear, QStringLiteral("127.0.0.1"), peer.server.port()),
              QStringLiteral("connected"));
}

// The settings of one attempt are those of the next open(): a client may be switched to TLS and
// back.
TEST(LwsWebSocketTls, TheSameClientConnectsInClearThenOverTls) {
    LocalImServer plain;
    TlsPeer peer(TestServerCertificate{});
    LwsWebSocketClient client;
    EXPECT_EQ(outcomeOf(client, QStringLiteral("127.0.0.1"), plain.port()),
              QStringLiteral("connected"));
    // The helper does not listen for disconnected, so the end of this first link is not taken for
    // the outcome of the second attempt.
    client.close();
    client.setTls({true, peer.caFile()});
    EXPECT_EQ(outcomeOf(client, QStringLiteral("127.0.0.1"), peer.server.port()),
              QStringLiteral("connected"));
}

} // namespace
