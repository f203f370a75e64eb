/*
 * Runs the built zeb-sandbox as a child process and checks it from outside, through its HTTP, IM,
 * printer and billing ports and the lines it prints. SandboxProcess starts it, and waitForPorts()
 * has to succeed before a test can use a port; ImClient talks to the IM server. These two wait by
 * spinning the event loop, because QProcess and QWebSocket deliver through it. Net::httpGet and
 * TcpClient block the test's thread instead, which works because the servers live in another
 * process.
 */
#include "base/HttpClient.h"
#include "base/MyFunctions.h"
#include "base/Signing.h"
#include "base/TcpClient.h"
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"
#include "wanxiang/WanXiangFrame.h"

#include "support/LocalImServer.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtEndian>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

// The built zeb-sandbox on ephemeral ports, with its stdout collected line by line.
class SandboxProcess final {
public:
    explicit SandboxProcess(QStringList extraArguments) {
        // Port 0 lets the system pick free ports, so several sandboxes can run at once;
        // waitForPorts() learns the picked ones from the output.
        QStringList arguments{QStringLiteral("--http-port"),    QStringLiteral("0"),
                              QStringLiteral("--im-port"),      QStringLiteral("0"),
                              QStringLiteral("--printer-port"), QStringLiteral("0"),
                              QStringLiteral("--printed"),      m_printed.path()};
        arguments += extraArguments;
        m_process.setProgram(QStringLiteral(ZEB_BIN_DIR "/zeb-sandbox"));
        m_process.setArguments(arguments);
        m_process.start();
    }
    // A test that does not end the sandbox itself, or that returned early from a failed ASSERT,
    // leaves it running. The wait lets the kill take effect before the members are destroyed.
    ~SandboxProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    // Reads the first line and takes the ports from it; false when it did not come.
    [[nodiscard]] bool waitForPorts() {
        static const QRegularExpression listening(
            QStringLiteral("^listening http (\\d+) im (\\d+) printer (\\d+)$"));
        // The predicate accepts any line, so this returns once one whole line is there. Only the
        // very first line is then matched: a program that prints something else before its ports
        // makes this false.
        if (!waitForLineMatching([](const QString&) { return true; }))
            return false;
        const auto match = listening.match(m_lines.first());
        if (!match.hasMatch())
            return false;
        httpPort = match.captured(1).toUShort();
        imPort = match.captured(2).toUShort();
        printerPort = match.captured(3).toUShort();
        // toUShort() gives 0 for a number above 65535, so this catches an overflow as well as a
        // printed 0.
        return httpPort != 0 && imPort != 0 && printerPort != 0;
    }
    // Waits until some line read so far, or read within the time-out, matches.
    template <typename Predicate> [[nodiscard]] bool waitForLineMatching(Predicate matches) {
        // Each round drains the output and then searches all lines from the first one. Lines are
        // never consumed, so a test may wait for them in another order than they were printed, and
        // one line can satisfy two waits.
        return spinEventLoopUntil([&] {
            readLines();
            for (const QString& line : std::as_const(m_lines)) {
                if (matches(line))
                    return true;
            }
            return false;
        });
    }
    [[nodiscard]] bool waitForLine(const QString& exact) {
        return waitForLineMatching([&](const QString& line) { return line == exact; });
    }
    // Only queues the bytes; they reach the process as the event loop runs, so follow a call with
    // one of the waits.
    void type(const QByteArray& input) { m_process.write(input); }
    [[nodiscard]] QProcess& process() { return m_process; }
    [[nodiscard]] QString baseUrl() const {
        return QStringLiteral("http://127.0.0.1:") + QString::number(httpPort);
    }

    // The ports are 0 until waitForPorts() has parsed the first line.
    quint16 httpPort = 0;
    quint16 imPort = 0;
    quint16 printerPort = 0;

private:
    void readLines() {
        // A read can end in the middle of a line, or even of a UTF-8 character, so bytes stay in
        // m_pending until their newline has come and only whole lines are decoded. Reading "a\nb"
        // adds the line "a" and keeps "b" for the next read.
        m_pending += m_process.readAllStandardOutput();
        qsizetype newline;
        while ((newline = m_pending.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_pending.left(newline)));
            m_pending.remove(0, newline + 1);
        }
    }

    // Declared before m_process, so the folder is removed only after the process object is gone.
    QTemporaryDir m_printed;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

// A WebSocket client that logs in to the sandbox's IM server and collects what it receives.
class ImClient final {
public:
    explicit ImClient(quint16 port) {
        // Connected before open(), so no message can slip by. The handler holds `this`, so the
        // client has to stay at its address.
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived,
                         [this](const QString& m) { received.append(m); });
        m_socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
    }
    [[nodiscard]] bool waitConnected() {
        return spinEventLoopUntil(
            [&] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }
    // Counts all messages since the client was made, not since the last wait: the answer to a
    // second request is waited for with 2.
    [[nodiscard]] bool waitForMessages(int count) {
        return spinEventLoopUntil([&] { return received.size() >= count; });
    }
    void send(const QString& frame) { m_socket.sendTextMessage(frame); }

    // Declared before m_socket, so it still exists while the socket that appends to it is
    // destroyed.
    QStringList received;

private:
    QWebSocket m_socket;
};

// Ends right after "PrinterID=", so a test appends the id; used as it stands it asks with an empty
// one.
const QString kParameterTarget =
    QStringLiteral("/?Function=ZEBPrinterInfo&OrderType=get&PrinterID=");

TEST(ZebSandbox, ServesParametersLogsInAndForwardsTypedLines) {
    // Without --no-demo a demo receipt would follow the login as the second message and shift the
    // counts below.
    SandboxProcess sandbox({QStringLiteral("--no-demo")});
    ASSERT_TRUE(sandbox.waitForPorts());

    const Net::HttpResult parameters =
        Net::httpGet(sandbox.baseUrl() + kParameterTarget + QStringLiteral("DEMO01"));
    ASSERT_TRUE(parameters.ok) << parameters.error.toStdString();
    const QString reply = QString::fromUtf8(parameters.body);
    // The 15 fields are "ok", the printer id, the IM host and port, and eleven empty ones. Some of
    // the empty ones are filled when the sandbox also runs its billing server.
    EXPECT_EQ(reply, QStringLiteral("ok<p>DEMO01<p>127.0.0.1<p>%1<p><p><p><p><p><p><p><p><p><p><p>")
                         .arg(sandbox.imPort));
    EXPECT_EQ(reply.count(QStringLiteral("<p>")), 14); // 15 fields
    EXPECT_TRUE(sandbox.waitForLine(QStringLiteral("http: GET ") + kParameterTarget +
                                    QStringLiteral("DEMO01")));

    ImClient client(sandbox.imPort);
    ASSERT_TRUE(client.waitConnected());
    client.send(QStringLiteral("MyWebSocket_Login<p>DEMO01<p>Single"));
    ASSERT_TRUE(client.waitForMessages(1));
    EXPECT_EQ(client.received, QStringList{QStringLiteral("Sys_Login_OK")});
    EXPECT_TRUE(sandbox.waitForLine(QStringLiteral("im: login DEMO01")));
    EXPECT_TRUE(sandbox.waitForLine(QStringLiteral("im: <- MyWebSocket_Login<p>DEMO01<p>Single")));

    // The heartbeat gets no answer; the send frame after it is the next thing answered.
    client.send(QStringLiteral("Heart_Message"));
    client.send(QStringLiteral("MyWebSocket_Send<p>ABC<p>NoButtonInfo<c>4.152"));
    ASSERT_TRUE(client.waitForMessages(2));
    EXPECT_EQ(client.received.at(1), QStringLiteral("Sys_Send_OK"));

    // One write with two lines, the first ended by \n and the second by \r\n. The first has no
    // "<p>" and is sent with "SANDBOX<p>" in front; the second names POS1 itself and goes out as
    // typed, without its \r. After the two answers above they are messages 3 and 4.
    sandbox.type("<c>8<c>\nPOS1<p><c>9<c>你好\r\n");
    ASSERT_TRUE(client.waitForMessages(4));
    EXPECT_EQ(client.received.mid(2), (QStringList{QStringLiteral("SANDBOX<p><c>8<c>"),
                                                   QStringLiteral("POS1<p><c>9<c>你好")}));
    EXPECT_TRUE(sandbox.waitForLine(QStringLiteral("im: -> SANDBOX<p><c>8<c>")));

    sandbox.process().closeWriteChannel(); // end of input: the sandbox keeps serving
    EXPECT_TRUE(Net::httpGet(sandbox.baseUrl() + kParameterTarget + QStringLiteral("P2")).ok);

    ::kill(static_cast<pid_t>(sandbox.process().processId()), SIGTERM);
    ASSERT_TRUE(sandbox.process().waitForFinished(5000));
    // SIGTERM has to lead to an orderly exit: a process that the signal itself ended would report
    // CrashExit here.
    EXPECT_EQ(sandbox.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sandbox.process().exitCode(), 0);
}

// A confirm popup's push comes on a connection of its own, without a login; it is answered
// "Sys_Send_OK" unless --push-answer names another answer or none.
TEST(ZebSandbox, AnswersAPushAsAskedFor) {
    const QString push = QStringLiteral("MyWebSocket_SimpleSend<p>收银台<p>Button8<c>已出餐");
    const struct {
        QStringList arguments;
        QString answer; // empty: none
    } cases[] = {
        {{}, QStringLiteral("Sys_Send_OK")},
        {{QStringLiteral("--push-answer"), QStringLiteral("Sys_Send_Fail")},
         QStringLiteral("Sys_Send_Fail")},
        {{QStringLiteral("--push-answer"), QString()}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        // The answer is fixed by an option at the start, so each case needs a sandbox of its own.
        SandboxProcess sandbox(QStringList{QStringLiteral("--no-demo")} + c.arguments);
        ASSERT_TRUE(sandbox.waitForPorts());
        ImClient client(sandbox.imPort);
        ASSERT_TRUE(client.waitConnected());
        client.send(push);
        EXPECT_TRUE(sandbox.waitForLine(QStringLiteral("im: <- ") + push));
        if (c.answer.isEmpty()) {
            EXPECT_TRUE(sandbox.waitForLine(QStringLiteral("im: push not answered")));
            // Silence could only be waited out, so a frame that does get an answer is sent after
            // the push. Messages arrive in order: had the sandbox sent an empty message for the
            // push, it would stand first in `received` and fail the comparison.
            client.send(QStringLiteral("MyWebSocket_Send<p>ABC<p>NoButtonInfo<c>x"));
            ASSERT_TRUE(client.waitForMessages(1)); // only the send frame was answered
            EXPECT_EQ(client.received, QStringList{QStringLiteral("Sys_Send_OK")});
        } else {
            ASSERT_TRUE(client.waitForMessages(1));
            EXPECT_EQ(client.received, QStringList{c.answer});
        }
    }
}

TEST(ZebSandbox, AnswersBadParameterRequestsAndServesOnlyTheUpdateFolder) {
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("update/ZEB_Client"));
    QFile version(root.filePath(QStringLiteral("update/ZEB_Client/version.txt")));
    ASSERT_TRUE(version.open(QIODevice::WriteOnly));
    version.write("4.153\r\n");
    // Closing flushes QFile's buffer, so the bytes are on disk before the sandbox is asked for
    // them.
    version.close();
    // Lies beside the served folder "update", one level up, so only a path that climbs out of that
    // folder would reach it.
    QFile secret(root.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("outside");
    secret.close();

    SandboxProcess sandbox({QStringLiteral("--no-demo"), QStringLiteral("--update-dir"),
                            root.filePath(QStringLiteral("update"))});
    ASSERT_TRUE(sandbox.waitForPorts());
    // A bad parameter request is still a 200, with the error in the body, while a file that is not
    // served is a 404. The id "A<p>B" counts as none: it would add a field to a reply that clients
    // split at "<p>". "%2E%2E" is ".." percent-encoded, and a folder itself gets a 404 too.
    const struct {
        QString target;
        long status;
        QByteArray body;
    } cases[] = {
        {kParameterTarget, 200, "error<p>no printer id"},
        {QStringLiteral("/?Function=ZEBPrinterInfo&OrderType=get"), 200, "error<p>no printer id"},
        {kParameterTarget + QStringLiteral("A<p>B"), 200, "error<p>no printer id"},
        {QStringLiteral("/ZEB_Client/version.txt"), 200, "4.153\r\n"},
        {QStringLiteral("/ZEB_Client/missing.txt"), 404, {}},
        {QStringLiteral("/../secret.txt"), 404, {}},
        {QStringLiteral("/%2E%2E/secret.txt"), 404, {}},
        {QStringLiteral("/ZEB_Client"), 404, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const Net::HttpResult result = Net::httpGet(sandbox.baseUrl() + c.target);
        EXPECT_EQ(result.status, c.status);
        // For a 404 only the status counts; its body is left open.
        if (c.status == 200) {
            EXPECT_EQ(result.body, c.body);
        }
    }
}

// The update folder for trying an update: a newer version (4.153, or the one named), the agent
// and the updater signed as that version with a development key made once and kept where HTTP
// does not reach it.
TEST(ZebSandbox, PublishesASignedNewerVersionWithAKeyOfItsOwn) {
    QTemporaryDir root;
    const QString update = root.filePath(QStringLiteral("update"));
    QString publicKey;
    // Both runs use the same root, so the second sandbox finds what the first one left: it has to
    // publish 4.100 in place of 4.153 and yet keep the signing key.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const QString version = run == 0 ? QStringLiteral("4.153") : QStringLiteral("4.100");
        QStringList arguments{QStringLiteral("--publish-update"), QStringLiteral("--no-demo"),
                              QStringLiteral("--update-dir"), update};
        // The version is the value of --publish-update and has to come directly after it:
        // "--publish-update 4.100 --no-demo ...". In run 0 the next argument is "--no-demo", which
        // must not be taken for a version.
        if (run == 1)
            arguments.insert(1, version);
        SandboxProcess sandbox(arguments);
        ASSERT_TRUE(sandbox.waitForPorts());
        // Read without a further wait, so the key file has to exist by the time the sandbox prints
        // its ports.
        QFile pub(root.filePath(QStringLiteral("update-keys/dev-signing.pub")));
        ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
        const QString key = QString::fromLatin1(pub.readAll().trimmed());
        if (run == 1) {
            EXPECT_EQ(key, publicKey); // the same key at the next start
        }
        publicKey = key;
        const Net::HttpResult versionFile =
            Net::httpGet(sandbox.baseUrl() + QStringLiteral("/ZEB_Client/version.txt"));
        EXPECT_EQ(versionFile.body,
                  "<Version>\r\nZEB_Printer=" + version.toLatin1() + "\r\n</Version>\r\n");
        for (const char* name : {"ZEBPrinter.exe", "Update.exe"}) {
            const QString path =
                update + QStringLiteral("/ZEB_Client/") + QString::fromLatin1(name);
            // The verdict is asked for this name and version, so run 1 checks the programs as
            // 4.100 and not as the 4.153 of the run before.
            const Signing::Verdict verdict =
                Signing::verifyProgram(path, {QString::fromLatin1(name), version}, key);
            EXPECT_TRUE(verdict.ok) << name << ": " << verdict.reason.toStdString();
        }
        EXPECT_EQ(
            Net::httpGet(sandbox.baseUrl() + QStringLiteral("/../update-keys/dev-signing.key"))
                .status,
            404);
        // Masks out the group's and others' read bits and compares with the empty set; the
        // remaining bits are not looked at.
        EXPECT_EQ(QFile::permissions(root.filePath(QStringLiteral("update-keys/dev-signing.key"))) &
                      (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                  QFileDevice::Permissions());
    }
}

// With --im-tls the IM server speaks wss:// only, with a certificate for 127.0.0.1 and localhost
// that a client trusting the printed CA file verifies; the CA and its key stay the same from one
// run to the next (config.ini names the CA file), the private keys are the owner's alone and
// nothing of the key folder is served.
TEST(ZebSandbox, ImTlsServesACertificateOfItsDevelopmentCa) {
    QTemporaryDir root;
    const QString keys = root.filePath(QStringLiteral("update-keys"));
    QByteArray firstCa;
    // The second run starts on the folder of the first, so it shows whether the CA is kept or made
    // anew.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        SandboxProcess sandbox({QStringLiteral("--im-tls"), QStringLiteral("--no-demo"),
                                QStringLiteral("--update-dir"),
                                root.filePath(QStringLiteral("update"))});
        ASSERT_TRUE(sandbox.waitForPorts());
        const QString caFile = keys + QStringLiteral("/dev-im-ca.pem");
        ASSERT_TRUE(sandbox.waitForLine(QStringLiteral("im: tls ca ") + caFile));
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(caFile);
        ASSERT_EQ(ca.size(), 1);
        if (run == 0)
            firstCa = ca.first().toPem();
        // Means something only in run 1, where firstCa comes from the earlier process; in run 0
        // the certificate is compared with itself.
        EXPECT_EQ(ca.first().toPem(), firstCa);
        for (const char* key : {"dev-im-ca.key", "dev-im-server.key"}) {
            // Qt reports the owner's bits as Owner flags and what the current user may do as User
            // flags, so a file with mode 0600 gives exactly these four. Comparing for equality
            // rules out execute bits and anything for group or others.
            EXPECT_EQ(QFile::permissions(keys + u'/' + QLatin1String(key)),
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                          QFileDevice::WriteUser)
                << key;
            EXPECT_EQ(Net::httpGet(sandbox.baseUrl() + QStringLiteral("/../update-keys/") +
                                   QLatin1String(key))
                          .status,
                      404);
        }
        // The certificate has to be valid for both names, as a client checks it against the host
        // in its URL.
        for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
            SCOPED_TRACE(host.toStdString());
            QWebSocket client;
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            // Replaces the whole list, so the system's CAs do not count and only the sandbox's own
            // CA can make the check succeed.
            tls.setCaCertificates(ca);
            client.setSslConfiguration(tls);
            QList<QSslError> errors;
            // Nothing here ignores the errors, so a failed verification keeps the socket from
            // connecting; they are collected to say why.
            QObject::connect(&client, &QWebSocket::sslErrors,
                             [&](const QList<QSslError>& e) { errors += e; });
            client.open(QUrl(QStringLiteral("wss://%1:%2/").arg(host).arg(sandbox.imPort)));
            EXPECT_TRUE(spinEventLoopUntil(
                [&] { return client.state() == QAbstractSocket::ConnectedState; }));
            EXPECT_TRUE(errors.isEmpty()) << errors.value(0).errorString().toStdString();
        }
        // In clear the server hangs up without a WebSocket.
        QWebSocket plain;
        bool connected = false;
        bool ended = false;
        QObject::connect(&plain, &QWebSocket::connected, [&] { connected = true; });
        QObject::connect(&plain, &QWebSocket::disconnected, [&] { ended = true; });
        plain.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(sandbox.imPort)));
        // Looks at `connected` only after the hang-up, when no late handshake can set it any more.
        EXPECT_TRUE(spinEventLoopUntil([&] { return ended; }));
        EXPECT_FALSE(connected);
    }
}

TEST(ZebSandbox, SendsARenderableDemoReceiptAfterLogin) {
    SandboxProcess sandbox({});
    ASSERT_TRUE(sandbox.waitForPorts());
    ImClient client(sandbox.imPort);
    ASSERT_TRUE(client.waitConnected());
    client.send(QStringLiteral("MyWebSocket_Login<p>DEMO01<p>Single"));
    // The login's answer and then the demo receipt, which comes because --no-demo is not given.
    ASSERT_TRUE(client.waitForMessages(2));
    EXPECT_EQ(client.received.first(), QStringLiteral("Sys_Login_OK"));

    const QString frame = client.received.at(1);
    const QString prefix =
        QStringLiteral("SANDBOX<p><c>1<c>127.0.0.1<c>%1<c>576<c>").arg(sandbox.printerPort);
    ASSERT_TRUE(frame.startsWith(prefix)) << frame.left(80).toStdString();
    // GetFieldStr counts from 1. Split at "<p>", field 2 is what follows "SANDBOX". That part
    // begins with "<c>", so its field 1 is empty, "1" is field 2, the host 3, the port 4, "576" 5
    // and the script 6. A "<c>" inside the script would cut field 6 short, which the comparison
    // below would show.
    const QString commandFrame = GetFieldStr(frame, QStringLiteral("<p>"), 2);
    const QString script = GetFieldStr(commandFrame, QStringLiteral("<c>"), 6);
    EXPECT_EQ(script, frame.mid(prefix.size())); // no "<c>" inside the script
    EXPECT_FALSE(script.contains(u'\n'));
    for (const QString& command :
         {QStringLiteral("D_TEXT"), QStringLiteral("D_HX"), QStringLiteral("D_FK"),
          QStringLiteral("D_TMA"), QStringLiteral("D_EWM")})
        EXPECT_TRUE(script.contains(command)) << command.toStdString();

    PageCanvas canvas;
    // Renders with the same 576 that the frame names.
    const RenderResult result = canvas.render(script, 576, 10000);
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    // The height is bounded and not fixed: the layout of the receipt may change as long as the
    // page stays between 601 and 1999 high.
    EXPECT_GT(result.pageHeight, 600);
    EXPECT_LT(result.pageHeight, 2000);
}

// The virtual printer answers DLE EOT from its state, set by the option or a typed line, and
// prints nothing without paper or with its cover open.
TEST(ZebSandbox, TheVirtualPrinterAnswersItsStatusFromItsState) {
    SandboxProcess sandbox({QStringLiteral("--no-demo"), QStringLiteral("--printer-state"),
                            QStringLiteral("cover-open")});
    ASSERT_TRUE(sandbox.waitForPorts());
    // Three DLE EOT requests of three bytes each, for n = 1, 2 and 4. Each one brings a single
    // byte, hence the default of 3 for `want` below.
    const QByteArray request("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9);
    // Writes `bytes` on a connection of its own; the first `want` bytes that come, or those that
    // came before `waitMs` passed without one (a second where none are to come).
    const auto exchange = [&](const QByteArray& bytes, qsizetype want = 3, int waitMs = 10'000) {
        TcpClient printer;
        EXPECT_TRUE(printer.connectTo(QStringLiteral("127.0.0.1"), sandbox.printerPort, 5000));
        EXPECT_TRUE(printer.writeAll(bytes));
        QByteArray answers;
        char buffer[16];
        // `want` is a minimum: a chunk of up to 16 bytes is appended whole, so surplus bytes that
        // came along show up in the comparison. A read without data ends the loop, so a missing
        // answer gives a shorter result and not a hang.
        while (answers.size() < want) {
            const TcpClient::ReadResult read = printer.read(buffer, sizeof buffer, waitMs);
            if (read.status != TcpClient::ReadStatus::Data)
                break;
            answers.append(buffer, read.size);
        }
        return answers;
    };
    EXPECT_EQ(exchange(request), QByteArray("\x1a\x16\x12", 3));
    // With its cover open it takes a page and prints nothing.
    PageCanvas canvas;
    ASSERT_GT(canvas.render(QStringLiteral("D_HX,0,100|10,2,30$"), 100, 10000).pageHeight, 0);
    // Collects the print commands in memory, so they can be sent behind the status request in one
    // write. The sandbox names the page by its size, 100x48.
    ByteArraySink page;
    ASSERT_TRUE(PrintImage(canvas, page));
    (void)exchange(request + page.bytes);
    EXPECT_TRUE(
        sandbox.waitForLine(QStringLiteral("printer: cover-open, page 100x48 not printed")));

    // The answers stand in the order of the three requests: "paper-out" changes all three compared
    // with "well", "offline" only the first. The two asb states put six bytes in front of their
    // answers, which makes nine.
    const struct {
        const char* state;
        QByteArray answers;
    } cases[] = {
        {"paper-out", QByteArray("\x1a\x32\x72", 3)},
        {"well", QByteArray("\x12\x12\x12", 3)},
        {"silent", QByteArray()},
        {"offline", QByteArray("\x1a\x12\x12", 3)},
        // An automatic status block and XOFF, XON before the answers.
        {"asb", QByteArray("\x10\x00\x00\x00\x13\x11\x12\x12\x12", 9)},
        {"asb-paper-out", QByteArray("\x10\x00\x00\x00\x13\x11\x1a\x32\x72", 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        sandbox.type(QByteArray("printer-state ") + c.state + '\n');
        // The typed line and the next connection reach the sandbox by separate ways. Without
        // waiting for this line the exchange could still be answered from the previous state.
        ASSERT_TRUE(
            sandbox.waitForLine(QStringLiteral("printer: state ") + QLatin1String(c.state)));
        // Asks for at least 3 bytes even where none are expected: with 0 the exchange would return
        // without reading, and "silent" would pass whatever the printer sent. That case waits one
        // second, the others up to ten.
        EXPECT_EQ(exchange(request, std::max<qsizetype>(c.answers.size(), 3),
                           c.answers.isEmpty() ? 1000 : 10'000),
                  c.answers);
    }
    sandbox.type("printer-state asleep\n");
    EXPECT_TRUE(sandbox.waitForLine(QStringLiteral(
        "printer: no state \"asleep\" (well, paper-out, cover-open, offline, silent, "
        "asb, asb-paper-out)")));

    // The same unknown state given as an option ends the program with exit code 2, where the typed
    // one above is answered with the list of states.
    QProcess wrong;
    wrong.start(QStringLiteral(ZEB_BIN_DIR "/zeb-sandbox"),
                {QStringLiteral("--printer-state"), QStringLiteral("asleep")});
    ASSERT_TRUE(wrong.waitForFinished(10'000));
    EXPECT_EQ(wrong.exitCode(), 2);
}

} // namespace

namespace {

// Reads whole billing frames from `link` until `count` have come: (type, text) each.
QList<std::pair<std::uint32_t, QString>> readBillingFrames(TcpClient& link, int count,
                                                           const QString& password) {
    QList<std::pair<std::uint32_t, QString>> frames;
    QByteArray input;
    char buffer[4096];
    while (frames.size() < count) {
        // Gives up at the first read that brings no data, so fewer than `count` frames may come
        // back; the caller has to check the size before it uses them.
        const TcpClient::ReadResult read = link.read(buffer, sizeof buffer, 5000);
        if (read.status != TcpClient::ReadStatus::Data)
            break;
        input.append(buffer, read.size);
        // TCP keeps no frame borders: a read may bring part of a frame or several at once. A frame
        // is taken only when its header and the whole length named there have come; the rest stays
        // in `input` for the next read. All whole frames of a chunk are taken, so the result can
        // hold more than `count`.
        while (input.size() >= WanXiang::kHeaderSize) {
            const WanXiang::FrameHeader header = WanXiang::decodeHeader(input.constData());
            if (input.size() < WanXiang::kHeaderSize + qsizetype(header.length))
                break;
            frames.append({header.type,
                           WanXiang::decodePayload(input.mid(WanXiang::kHeaderSize, header.length),
                                                   password)});
            input.remove(0, WanXiang::kHeaderSize + header.length);
        }
    }
    return frames;
}

TEST(ZebSandbox, RunsABillingServerAndAGisEndpointWhenAskedFor) {
    SandboxProcess sandbox(
        {QStringLiteral("--no-demo"), QStringLiteral("--wanxiang-port"), QStringLiteral("0")});
    ASSERT_TRUE(sandbox.waitForPorts());
    quint16 billingPort = 0;
    // The billing port comes on a line of its own, and the predicate stores it from the line it
    // accepts. section() counts from 0, so in "listening wanxiang 40001" the port is section 2.
    ASSERT_TRUE(sandbox.waitForLineMatching([&](const QString& line) {
        if (!line.startsWith(QStringLiteral("listening wanxiang ")))
            return false;
        billingPort = line.section(u' ', 2).toUShort();
        return true;
    }));

    const Net::HttpResult parameters =
        Net::httpGet(sandbox.baseUrl() + kParameterTarget + QStringLiteral("DEMO01"));
    ASSERT_TRUE(parameters.ok) << parameters.error.toStdString();
    const QStringList fields = QString::fromUtf8(parameters.body).split(QStringLiteral("<p>"));
    ASSERT_EQ(fields.size(), 15);
    // Fields 4 to 7 are empty in a sandbox without the billing server. The "7" is the client
    // number: the login frame below carries it, and the sandbox prints it back.
    EXPECT_EQ(fields.mid(4, 4),
              (QStringList{QStringLiteral("WX-SANDBOX"), QStringLiteral("127.0.0.1"),
                           QString::number(billingPort), QStringLiteral("7")}));
    EXPECT_EQ(fields.mid(13),
              (QStringList{QStringLiteral("127.0.0.1"), QString::number(sandbox.httpPort)}));

    // A login with the token of the reply is confirmed and followed by the demo event.
    TcpClient link;
    ASSERT_TRUE(link.connectTo(QStringLiteral("127.0.0.1"), billingPort, 5000));
    // Field 9 is the password for the payloads of both directions: the login is encoded with it
    // and the frames that come back are decoded with it. Field 8 goes into the login text.
    const QString password = fields.at(9);
    ASSERT_TRUE(link.writeAll(WanXiang::encodeFrame(
        7, WanXiang::kLogin, 1,
        WanXiang::encodePayload(WanXiang::loginText(fields.at(8)), password))));
    // The demo event comes although --no-demo is given, so two frames are waited for.
    const auto frames = readBillingFrames(link, 2, password);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames.at(0).first, WanXiang::kLoginConfirmed);
    EXPECT_EQ(frames.at(1).first, 0x8081U);
    // Readable text in the event also shows that its payload was decoded with the right password.
    EXPECT_TRUE(frames.at(1).second.contains(QStringLiteral("上机")));
    EXPECT_TRUE(sandbox.waitForLine(QStringLiteral("wanxiang: login ok, client 7")));

    // The GIS endpoint answers and never prints the password.
    const Net::HttpResult gis = Net::httpGet(
        sandbox.baseUrl() +
        QStringLiteral("/?HYDWID=SANDBOX&Password=%1&Pagename=8081&AType=8081&WXID=WX-SANDBOX&"
                       "IMIP=127.0.0.1&IMPORT=1&PrintID=DEMO01&Info=seat%20A01")
            .arg(fields.at(12)));
    // In the address above, arg() replaces only the lowest-numbered marker, %1. It would read the
    // %20 of the encoded space as marker 20, so a second arg() on that string would overwrite it.
    ASSERT_TRUE(gis.ok) << gis.error.toStdString();
    EXPECT_EQ(gis.body, QByteArray("ok"));
    EXPECT_TRUE(sandbox.waitForLine(QStringLiteral("gis: 8081 seat A01")));
    EXPECT_TRUE(sandbox.waitForLineMatching([](const QString& line) {
        return line.startsWith(QStringLiteral("http: GET /?HYDWID=SANDBOX&Password=******&"));
    }));
}

// The TCP addresses ("127.0.0.1:8080", "[::]:8080") on which process `pid` listens: its own
// sockets (the inodes of /proc/PID/fd) looked up in the kernel's tables of TCP sockets, so that
// what other processes of the machine listen on never counts.
QStringList listeningAddresses(qint64 pid) {
    QSet<QString> inodes;
    std::error_code error;
    // With the error_code overload a folder that cannot be opened gives no entries, so the result
    // is an empty list and not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(
             QStringLiteral("/proc/%1/fd").arg(pid).toStdString(), error)) {
        // A socket's descriptor is a link that reads "socket:[12345]". The 8 skips "socket:[" and
        // the 9 also leaves out the "]": of 14 characters, 14 - 9 = 5 remain, "12345". A link that
        // can no longer be read gives an empty string and is passed over.
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:[") && target.ends_with(']'))
            inodes.insert(QString::fromStdString(target.substr(8, target.size() - 9)));
    }
    // "0100007F:1F90": the address's bytes as 32-bit words in the kernel's byte order, then the
    // port in hex.
    const auto address = [](const QString& field) -> QString {
        const QString hex = field.section(u':', 0, 0);
        std::array<quint8, 16> bytes{};
        for (qsizetype word = 0; word * 8 < hex.size(); ++word) {
            const quint32 value = hex.mid(word * 8, 8).toUInt(nullptr, 16);
            // Copying the number's own bytes undoes the kernel's way of printing it. On a
            // little-endian machine 0100007F becomes the bytes 7F 00 00 01, which is 127.0.0.1. An
            // IPv6 address is 32 digits long and fills four such words.
            std::memcpy(bytes.data() + word * 4, &value, 4);
        }
        const quint16 port = field.section(u':', 1).toUShort(nullptr, 16);
        // Eight digits are an IPv4 address, which QHostAddress takes as a number in host order:
        // the bytes 7F 00 00 01 are read as 0x7F000001. For IPv6 it takes the 16 bytes as they
        // are. The port "1F90" is 8080.
        if (hex.size() == 8)
            return QHostAddress(qFromBigEndian<quint32>(bytes.data())).toString() + u':' +
                   QString::number(port);
        return u'[' + QHostAddress(bytes.data()).toString() + QStringLiteral("]:") +
               QString::number(port);
    };
    QStringList listening;
    for (const char* table : {"tcp", "tcp6"}) {
        QFile file(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the heading
        while (!file.atEnd()) {
            const QStringList fields =
                QString::fromLatin1(file.readLine()).split(u' ', Qt::SkipEmptyParts);
            // Columns counted from 0, after the padding between them is dropped by SkipEmptyParts.
            // State 0A is a listening socket; connections in other states are passed over.
            constexpr qsizetype kLocal = 1, kState = 3, kInode = 9;
            if (fields.size() > kInode && fields.at(kState) == QLatin1String("0A") &&
                inodes.contains(fields.at(kInode)))
                listening.append(address(fields.at(kLocal)));
        }
    }
    // The kernel's order says nothing about the servers, so the caller sorts its expected list too
    // before comparing.
    listening.sort();
    return listening;
}

// Every server (HTTP, IM, printer, billing) listens on 127.0.0.1 unless --listen names another
// address: 127.0.0.2 is loopback too, and reaches only a server listening there or on every
// interface. Where the sandbox listens is read from its own sockets; that it serves there is
// shown by a connection.
TEST(ZebSandbox, ServersListenOnTheAddressTheOptionNames) {
    const struct {
        QStringList listen;
        QString address;              // where every server listens
        QList<const char*> reachable; // where a connection is accepted
        QString named;                // the IM, billing and GIS host of the parameter reply
    } cases[] = {
        {{}, QStringLiteral("127.0.0.1"), {"127.0.0.1"}, QStringLiteral("127.0.0.1")},
        {{QStringLiteral("--listen"), QStringLiteral("127.0.0.2")},
         QStringLiteral("127.0.0.2"),
         {"127.0.0.2"},
         QStringLiteral("127.0.0.2")},
        {{QStringLiteral("--listen"), QStringLiteral("0.0.0.0")},
         QStringLiteral("0.0.0.0"),
         {"127.0.0.1", "127.0.0.2"},
         QStringLiteral("127.0.0.1")},
        {{QStringLiteral("--listen"), QStringLiteral("::1")},
         QStringLiteral("[::1]"),
         {"::1"},
         QStringLiteral("::1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listen.join(u' ').toStdString());
        SandboxProcess sandbox(QStringList{QStringLiteral("--no-demo"),
                                           QStringLiteral("--wanxiang-port"), QStringLiteral("0")} +
                               c.listen);
        ASSERT_TRUE(sandbox.waitForPorts());
        quint16 billingPort = 0;
        ASSERT_TRUE(sandbox.waitForLineMatching([&](const QString& line) {
            // Overwritten for every line tried, but the search stops at the first match, so the
            // value left is the one from the billing line.
            billingPort = line.section(u' ', 2).toUShort();
            return line.startsWith(QStringLiteral("listening wanxiang "));
        }));
        QStringList expected;
        for (const quint16 port :
             {sandbox.httpPort, sandbox.imPort, sandbox.printerPort, billingPort}) {
            // Has the same form as what listeningAddresses() returns, such as "[::1]:8080",
            // because c.address already carries the brackets.
            expected.append(c.address + u':' + QString::number(port));
            for (const char* address : c.reachable) {
                TcpClient probe;
                EXPECT_TRUE(probe.connectTo(QString::fromLatin1(address), port, 5000))
                    << address << ':' << port;
            }
        }
        expected.sort();
        // Comparing the whole lists also fails on a listener too many, or on one bound to a wider
        // address that the probes alone would not notice.
        EXPECT_EQ(listeningAddresses(sandbox.process().processId()), expected);

        QUrl parameterUrl(QStringLiteral("http://host/"));
        parameterUrl.setHost(QString::fromLatin1(c.reachable.first()));
        parameterUrl.setPort(sandbox.httpPort);
        const Net::HttpResult parameters = Net::httpGet(parameterUrl.toString(QUrl::RemovePath) +
                                                        kParameterTarget + QStringLiteral("P1"));
        ASSERT_TRUE(parameters.ok) << parameters.error.toStdString();
        const QStringList fields = QString::fromUtf8(parameters.body).split(QStringLiteral("<p>"));
        ASSERT_EQ(fields.size(), 15);
        // Fields 2, 5 and 13 each stand directly before their port: the IM, the billing and the
        // GIS one.
        EXPECT_EQ((QStringList{fields.at(2), fields.at(5), fields.at(13)}),
                  (QStringList{c.named, c.named, c.named}));
    }

    // A host name is not accepted: the program has to end by itself with code 2 and say why on
    // standard error, and not go on to serve on some other address.
    QProcess bad;
    bad.start(QStringLiteral(ZEB_BIN_DIR "/zeb-sandbox"),
              {QStringLiteral("--listen"), QStringLiteral("shop.example")});
    ASSERT_TRUE(bad.waitForFinished(10'000));
    EXPECT_EQ(bad.exitCode(), 2);
    EXPECT_TRUE(bad.readAllStandardError().contains("--listen needs an IP address"));
}

} // namespace
