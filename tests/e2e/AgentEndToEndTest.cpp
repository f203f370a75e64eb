#include "base/LogLine.h"
#include "base/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "support/EventLoop.h"
#include "support/LocalHttpServer.h"
#include "support/LoopbackSockets.h"
#include "support/RawFrameServer.h"
#include "support/RuntimeLogs.h"
#include "support/SocketQueue.h"
#include "support/StatusPrinter.h"
#include "support/TcpSink.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kBinDir = QStringLiteral(ZEB_BIN_DIR);

// Runs the event loop until `done` holds; false after `timeoutMs` (a guard, not a measurement).
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20'000) {
    return spinEventLoopUntil(done, timeoutMs);
}

// The sandbox as a child process: its stdout lines, its ports, its stdin. The pages its printer
// takes go to a folder of its own.
class Sandbox {
public:
    explicit Sandbox(const QStringList& moreArguments = {}) {
        m_process.setProgram(kBinDir + QStringLiteral("/zeb-sandbox"));
        m_process.setArguments(QStringList{QStringLiteral("--http-port"), QStringLiteral("0"),
                                           QStringLiteral("--im-port"), QStringLiteral("0"),
                                           QStringLiteral("--printer-port"), QStringLiteral("0"),
                                           QStringLiteral("--printed"), m_printed.path(),
                                           QStringLiteral("--no-demo")} +
                               moreArguments);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_pending += m_process.readAllStandardOutput();
            qsizetype eol;
            while ((eol = m_pending.indexOf('\n')) >= 0) {
                m_lines << QString::fromUtf8(m_pending.left(eol));
                m_pending.remove(0, eol + 1);
            }
        });
        m_process.start();
    }
    ~Sandbox() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

    bool waitForPorts() {
        static const QRegularExpression ports(
            QStringLiteral("^listening http (\\d+) im (\\d+) printer (\\d+)"));
        return waitUntil([this] {
            for (const QString& line : m_lines) {
                const auto match = ports.match(line);
                if (match.hasMatch()) {
                    httpPort = match.captured(1).toInt();
                    imPort = match.captured(2).toInt();
                    printerPort = match.captured(3).toInt();
                    return true;
                }
            }
            return false;
        });
    }
    bool waitForLine(const QString& line) {
        return waitUntil([&] { return m_lines.contains(line); });
    }
    // The rest of the first line that starts with `start`; empty when none comes.
    QString waitForLineStarting(const QString& start) {
        QString rest;
        waitUntil([&] {
            for (const QString& line : std::as_const(m_lines))
                if (line.startsWith(start)) {
                    rest = line.mid(start.size());
                    return true;
                }
            return false;
        });
        return rest;
    }
    void type(const QString& line) { m_process.write(line.toUtf8() + '\n'); }
    QStringList lines() const { return m_lines; }

    int httpPort = 0;
    int imPort = 0;
    int printerPort = 0;

private:
    QTemporaryDir m_printed;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

class AgentEndToEndTest : public ::testing::Test {
protected:
    AgentEndToEndTest() = default;
    // The sandbox gets more arguments, which may make files in the test's folder first.
    explicit AgentEndToEndTest(
        const std::function<QStringList(const QTemporaryDir&)>& sandboxArguments)
        : m_sandbox(sandboxArguments(m_dir)) {}

    void SetUp() override {
        ASSERT_TRUE(m_sandbox.waitForPorts()) << m_sandbox.lines().join(u'\n').toStdString();
        ASSERT_TRUE(QFile::copy(kBinDir + QStringLiteral("/zebprinter"), agentPath()));
        writeConfig(sandboxConfig());
    }
    void TearDown() override {
        if (m_agent.state() != QProcess::NotRunning) {
            m_agent.kill();
            m_agent.waitForFinished(5000);
        }
    }

    QString agentPath() const { return m_dir.filePath(QStringLiteral("zebprinter")); }
    // The configuration that points the agent at the sandbox, with `keys` ("Key=value\r\n"...)
    // after it.
    QString sandboxConfig(const QString& keys = {}) const {
        return QStringLiteral("PrinterID=E2E01\r\nPrinterInfoURL=http://127.0.0.1:%1\r\n"
                              "UpdateURL=http://127.0.0.1:%1\r\n")
                   .arg(m_sandbox.httpPort) +
               keys;
    }
    void writeConfig(const QString& text) {
        QFile file(m_dir.filePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Text::unicodeToAnsi(text));
    }
    QProcessEnvironment agentEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the agent must choose offscreen itself
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        return env;
    }
    void startAgent(QProcess& process, const QProcessEnvironment& env) {
        process.setProgram(agentPath());
        process.setWorkingDirectory(QDir::tempPath());
        process.setProcessEnvironment(env);
        process.start();
    }
    void startAgent(QProcess& process) { startAgent(process, agentEnvironment()); }
    bool loggedIn() {
        return m_sandbox.waitForLine(QStringLiteral("im: <- MyWebSocket_Login<p>E2E01<p>Single"));
    }
    QStringList savedLogLines() const { return runtimeLogLines(m_dir.path()); }
    int stopAgent() {
        ::kill(static_cast<pid_t>(m_agent.processId()), SIGTERM);
        EXPECT_TRUE(m_agent.waitForFinished(15'000));
        return m_agent.exitStatus() == QProcess::NormalExit ? m_agent.exitCode() : -1;
    }
    // In a SANITIZE=1 build the agent reports what the sanitizers find on its standard error;
    // a report that does not end the process must fail the test too.
    void expectNoSanitizerReport() {
        const QByteArray errors = m_agent.readAllStandardError();
        EXPECT_FALSE(errors.contains("Sanitizer") || errors.contains("runtime error:"))
            << errors.toStdString();
    }

    QTemporaryDir m_dir;
    Sandbox m_sandbox;
    QProcess m_agent;
};

TEST_F(AgentEndToEndTest, LogsInAnswersTheVersionAndSavesItsLogOnSigterm) {
    startAgent(m_agent);
    ASSERT_TRUE(loggedIn()) << m_sandbox.lines().join(u'\n').toStdString();

    m_sandbox.type(QStringLiteral("SRV<p><c>14<c>0"));
    EXPECT_TRUE(m_sandbox.waitForLine(
        QStringLiteral("im: <- MyWebSocket_Send<p>SRV<p>NoButtonInfo<c>4.152")))
        << m_sandbox.lines().join(u'\n').toStdString();

    EXPECT_EQ(stopAgent(), 0);
    const QStringList log = savedLogLines();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("服务器读取参数成功")));
    EXPECT_TRUE(log.contains(QStringLiteral("登陆 IM 服务器 成功")));
    EXPECT_TRUE(log.contains(QStringLiteral("<c>14<c>0")));
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("服务关闭 : "))) << log.last().toStdString();
}

// A display that cannot be reached (the session ended) does not end the agent: it serves its
// printers on the offscreen platform.
TEST_F(AgentEndToEndTest, ADisplayThatIsGoneLeavesTheAgentWorkingOffscreen) {
    QProcessEnvironment env = agentEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":917"));
    startAgent(m_agent, env);
    ASSERT_TRUE(loggedIn()) << m_sandbox.lines().join(u'\n').toStdString();
    m_sandbox.type(QStringLiteral("SRV<p><c>14<c>0"));
    EXPECT_TRUE(m_sandbox.waitForLine(
        QStringLiteral("im: <- MyWebSocket_Send<p>SRV<p>NoButtonInfo<c>4.152")));
    EXPECT_EQ(stopAgent(), 0);
}

// A server that sends a huge frame: the log keeps the start of the line with a note
// of what was left out, and the agent goes on answering.
TEST_F(AgentEndToEndTest, AHugeFrameIsLoggedCutAndTheAgentAnswersOn) {
    startAgent(m_agent);
    ASSERT_TRUE(loggedIn()) << m_sandbox.lines().join(u'\n').toStdString();
    const QString frame =
        QStringLiteral("<c>9<c>") + QString(300'000, u'字'); // the sandbox types lines up to 1 MB
    m_sandbox.type(QStringLiteral("SRV<p>") + frame);
    m_sandbox.type(QStringLiteral("SRV<p><c>14<c>0"));
    EXPECT_TRUE(m_sandbox.waitForLine(
        QStringLiteral("im: <- MyWebSocket_Send<p>SRV<p>NoButtonInfo<c>4.152")));

    EXPECT_EQ(stopAgent(), 0);
    const QStringList log = savedLogLines();
    EXPECT_TRUE(log.contains(Log::cutLine(frame)));
    EXPECT_TRUE(log.contains(QStringLiteral("<c>14<c>0")));
}

TEST_F(AgentEndToEndTest, ASecondCopyRefusesToStart) {
    startAgent(m_agent);
    ASSERT_TRUE(loggedIn());
    QProcess second;
    startAgent(second);
    ASSERT_TRUE(second.waitForFinished(15'000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError())
                    .contains(QStringLiteral("程序已经运行,不能重复打开")));
    EXPECT_EQ(m_agent.state(), QProcess::Running);
    EXPECT_EQ(stopAgent(), 0);
}

// The program's folder belongs to the package manager: the agent keeps config.ini, its runtime
// logs and its data in the user's XDG folders and writes nothing beside the program. Root may
// write anywhere, so as root the agent runs as the unprivileged user "nobody".
TEST_F(AgentEndToEndTest, AnInstalledAgentKeepsItsFilesInTheUsersFolders) {
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    if (root && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "setpriv is needed to run the agent as an unprivileged user";
    // A tree the unprivileged user can reach (m_dir is private to its owner).
    QTemporaryDir tree(QDir::tempPath() + QStringLiteral("/zeb-installed-XXXXXX"));
    ASSERT_TRUE(tree.isValid());
    QFile::setPermissions(tree.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    const QString bin = tree.filePath(QStringLiteral("bin"));
    const QString home = tree.filePath(QStringLiteral("home"));
    const QString config = home + QStringLiteral("/.config/zebprinter");
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(config));
    ASSERT_TRUE(QFile::copy(agentPath(), bin + QStringLiteral("/zebprinter")));
    {
        QFile file(config + QStringLiteral("/config.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Text::unicodeToAnsi(
            QStringLiteral("PrinterID=E2E01\r\nPrinterInfoURL=http://127.0.0.1:%1\r\n")
                .arg(m_sandbox.httpPort)));
    }
    const QByteArray homeName = QFile::encodeName(home);
    if (root) {
        const auto own = [&](const QString& path) {
            return ::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0;
        };
        ASSERT_TRUE(own(home) && own(home + QStringLiteral("/.config")) && own(config) &&
                    own(config + QStringLiteral("/config.ini")));
    }
    // Read-only for everybody: nobody can create a file beside the program.
    ASSERT_TRUE(QFile::setPermissions(bin, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadOther | QFileDevice::ExeOther));

    QProcessEnvironment env = agentEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
        env.remove(QString::fromLatin1(name));
    m_agent.setProcessEnvironment(env);
    m_agent.setWorkingDirectory(home);
    if (root) {
        m_agent.setProgram(QStandardPaths::findExecutable(QStringLiteral("setpriv")));
        m_agent.setArguments({QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"),
                              bin + QStringLiteral("/zebprinter")});
    } else {
        m_agent.setProgram(bin + QStringLiteral("/zebprinter"));
    }
    m_agent.start();
    ASSERT_TRUE(loggedIn()) << m_sandbox.lines().join(u'\n').toStdString()
                            << QString::fromUtf8(m_agent.readAllStandardError()).toStdString();
    // A failed job is kept in the state folder, not beside the program.
    const RefusedPort refused;
    m_sandbox.type(QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>576<c>D_HX,0,576|0,2,24$")
                       .arg(refused.port()));
    EXPECT_TRUE(waitUntil([&] {
        return QFile::exists(home + QStringLiteral("/.local/state/zebprinter/print-errors.json"));
    }));
    EXPECT_EQ(stopAgent(), 0);

    QDir runtime(home + QStringLiteral("/.local/state/zebprinter/runtimeinfo"));
    const QStringList saved = runtime.entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1) << runtime.path().toStdString();
    QFile logFile(runtime.filePath(saved.first()));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString log = Text::ansiToUnicode(logFile.readAll());
    EXPECT_TRUE(
        log.contains(QStringLiteral("配置文件 : ") + config + QStringLiteral("/config.ini")))
        << log.toStdString();
    EXPECT_TRUE(QDir(home + QStringLiteral("/.local/share/zebprinter")).exists());
    EXPECT_EQ(QDir(bin).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("zebprinter")});
    QFile::setPermissions(bin,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// --help and --version answer at once: no display, no lock, no second-copy check.
TEST_F(AgentEndToEndTest, HelpAndVersionAnswerWithoutStarting) {
    startAgent(m_agent); // a running copy holds the lock
    ASSERT_TRUE(loggedIn());
    const struct {
        const char* argument;
        const char* firstLine;
    } cases[] = {
        {"--version", "zebprinter 4.152"},
        {"--help", "Usage: zebprinter [--help] [--version]"},
        {"-h", "Usage: zebprinter [--help] [--version]"},
    };
    for (const auto& c : cases) {
        QProcess process;
        process.setProcessEnvironment(agentEnvironment());
        process.start(agentPath(), {QString::fromLatin1(c.argument)});
        ASSERT_TRUE(process.waitForFinished(10'000)) << c.argument;
        EXPECT_EQ(process.exitCode(), 0) << c.argument;
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).section(u'\n', 0, 0),
                  QString::fromLatin1(c.firstLine));
    }
    EXPECT_EQ(stopAgent(), 0);
}

// A network printer stand-in that records everything it receives.
// With `closeAfter` it breaks the connection once that many bytes have come, like a printer
// that is switched off in the middle of a receipt.
class TcpRecorder {
public:
    explicit TcpRecorder(quint16 port = 0, qsizetype closeAfter = -1) {
        listening = m_server.listen(QHostAddress::LocalHost, port);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, closeAfter] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, closeAfter] {
                    bytes += socket->readAll();
                    if (closeAfter >= 0 && bytes.size() >= closeAfter &&
                        !socket->property("cut").toBool()) {
                        socket->setProperty("cut", true);
                        ++cuts;
                        socket->abort();
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, [this] { ++disconnections; });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    bool listening = false;
    QByteArray bytes;
    int connections = 0;
    int disconnections = 0;
    int cuts = 0;

private:
    QTcpServer m_server;
};

QByteArray renderEscPos(const QString& script, int width, const QString& folder) {
    QFile input(folder + QStringLiteral("/script.txt"));
    EXPECT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(script.toUtf8());
    input.close();
    QProcess render;
    render.start(kBinDir + QStringLiteral("/zeb-render"),
                 {QStringLiteral("--width"), QString::number(width), QStringLiteral("--escpos"),
                  folder + QStringLiteral("/out.bin"), QStringLiteral("--keep-newlines"),
                  input.fileName()});
    EXPECT_TRUE(render.waitForFinished(30'000));
    EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    QFile out(folder + QStringLiteral("/out.bin"));
    EXPECT_TRUE(out.open(QIODevice::ReadOnly));
    return out.readAll();
}

TEST_F(AgentEndToEndTest, NetworkPrintDeliversExactlyTheRenderedStream) {
    startAgent(m_agent);
    ASSERT_TRUE(loggedIn());
    TcpRecorder printer;
    const QString script =
        QStringLiteral("SET_Y,-1|10,-1,-1$D_TEXT,20,0,欢迎光临 No.0001|-1,12,40$D_HX,0,576|-1,2,4$"
                       "D_TMA,40,60,20191026,400,90|-1,10,100$D_EWM,200,170,收银台|-1,120,130$");
    const QByteArray expected = renderEscPos(script, 576, m_dir.path());
    ASSERT_FALSE(expected.isEmpty());

    m_sandbox.type(QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>576<c>").arg(printer.port()) +
                   script);
    EXPECT_TRUE(waitUntil([&] { return printer.bytes.size() >= expected.size(); }))
        << printer.bytes.size() << " of " << expected.size();
    EXPECT_EQ(printer.bytes, expected);
    EXPECT_EQ(printer.connections, 1);
    EXPECT_EQ(stopAgent(), 0);
}

TEST_F(AgentEndToEndTest, EmptyPortAndWidthPrintOn9100At800Dots) {
    TcpRecorder printer(9100);
    if (!printer.listening)
        GTEST_SKIP() << "port 9100 is in use on this machine";
    startAgent(m_agent);
    ASSERT_TRUE(loggedIn());
    const QString script = QStringLiteral("D_TEXT,10,0,默认宽度 800|0,12,30$D_HX,0,800|-1,3,-1$");
    const QByteArray expected = renderEscPos(script, 800, m_dir.path());
    m_sandbox.type(QStringLiteral("SRV<p><c>1<c>127.0.0.1<c><c><c>") + script);
    EXPECT_TRUE(waitUntil([&] { return printer.bytes.size() >= expected.size(); }));
    EXPECT_EQ(printer.bytes, expected);
    EXPECT_EQ(stopAgent(), 0);
}

TEST_F(AgentEndToEndTest, EachJobClosesItsConnectionWhenDone) {
    startAgent(m_agent);
    ASSERT_TRUE(loggedIn());
    TcpRecorder first;
    TcpRecorder second;
    const QString job = QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>576<c>D_HX,0,576|0,2,24$");
    m_sandbox.type(job.arg(first.port()));
    EXPECT_TRUE(waitUntil([&] { return !first.bytes.isEmpty() && first.disconnections == 1; }));
    m_sandbox.type(job.arg(second.port()));
    EXPECT_TRUE(waitUntil([&] { return !second.bytes.isEmpty() && second.disconnections == 1; }));
    EXPECT_EQ(first.connections, 1);
    EXPECT_EQ(second.connections, 1);
    EXPECT_EQ(stopAgent(), 0);
}

TEST_F(AgentEndToEndTest, APrinterThatBreaksOffMidJobIsAFailedJob) {
    startAgent(m_agent);
    ASSERT_TRUE(loggedIn());
    TcpRecorder printer(0, 1);
    // A page of about 25 MB, more than loopback's socket buffers can take in before the
    // printer's reset arrives, so writes still follow when it breaks off after the first bytes.
    m_sandbox.type(QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>2000<c>D_SX,10,0,99000|-1,4,-1$")
                       .arg(printer.port()));
    ASSERT_TRUE(waitUntil([&] { return printer.cuts == 1; }));
    // The agent now asks whether to open the error list; the session goes on meanwhile.
    m_sandbox.type(QStringLiteral("SRV<p><c>14<c>0"));
    EXPECT_TRUE(m_sandbox.waitForLine(
        QStringLiteral("im: <- MyWebSocket_Send<p>SRV<p>NoButtonInfo<c>4.152")));
    EXPECT_EQ(stopAgent(), 0);
    const QStringList log = savedLogLines();
    const QString printerAddress = QStringLiteral("127.0.0.1:%1").arg(printer.port());
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& line) {
        return line.contains(printerAddress);
    })) << log.join(u'\n').toStdString();
}

// A network printer that takes the connection and never reads: a page larger than the socket
// buffers leaves the agent inside its write (its write time-out is 30 s).
class StalledPrinter {
public:
    StalledPrinter()
        : m_fd(TestSockets::listenOnLoopback(m_port)) {}
    ~StalledPrinter() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StalledPrinter(const StalledPrinter&) = delete;
    StalledPrinter& operator=(const StalledPrinter&) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    // A connection waits to be accepted (it never is).
    [[nodiscard]] bool connected() const {
        pollfd poll{m_fd, POLLIN, 0};
        return ::poll(&poll, 1, 0) == 1;
    }

private:
    quint16 m_port = 0; // before m_fd: its initializer writes the port
    int m_fd = -1;
};

// A billing server that takes the login and then announces a frame of 200,000 payload bytes
// and sends them one every 10 ms, from a thread of its own (the test's thread waits for the
// agent meanwhile). The agent's reader keeps reading while bytes keep coming: the pauses stay
// well within its read time-out (50 ms) even when the thread wakes late.
class TricklingBillingServer {
public:
    TricklingBillingServer()
        : m_listener(TestSockets::listenOnLoopback(m_port)) {
        if (m_listener >= 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~TricklingBillingServer() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    TricklingBillingServer(const TricklingBillingServer&) = delete;
    TricklingBillingServer& operator=(const TricklingBillingServer&) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] int bytesTrickled() const { return m_trickled; }

private:
    void serve() {
        const int peer = ::accept(m_listener, nullptr, nullptr);
        if (peer < 0)
            return;
        char login[256];
        if (::recv(peer, login, sizeof login, 0) > 0) {
            // Magic 0xAB65AB65, payload length, client, type, counter: little-endian.
            const std::uint32_t header[5] = {0xAB65AB65U, 200'000, 7, 0x8081, 1};
            if (::send(peer, header, sizeof header, MSG_NOSIGNAL) == sizeof header) {
                while (!m_stop && m_trickled < 200'000 && ::send(peer, "A", 1, MSG_NOSIGNAL) == 1) {
                    ++m_trickled;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
        }
        ::close(peer);
    }

    quint16 m_port = 0; // before m_listener: its initializer writes the port
    int m_listener = -1;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_trickled = 0;
    std::thread m_thread;
};

// SIGTERM (or SIGINT) ends the agent in every state it can be in, with a dialog or popup open,
// twice in a row, or while the user-interface thread is held inside a print; the runtime log holds
// what was logged and ends with the closing line. Each state is reached by what the IM server
// sends (its command is logged before it runs), or by the release notes waiting at start.
class SigtermInEveryState : public AgentEndToEndTest {
protected:
    enum class Reached {
        AnswersTheVersion, // the version query sent after the command is answered (commands
                           // are handled in order, inside an open dialog's wait too)
        PrinterConnected,  // the stalled printer has the agent's connection
        ReleaseNotesShown, // the chime file is there: it is written on the first showing,
                           // just before the notes open
    };
    struct State {
        const char* name;
        QString config;  // extra config.ini lines
        QString command; // the command frame that leads into the state ("" for none)
        Reached reached;
        QList<int> sent = {SIGTERM}; // the signals sent, one right after the other
    };

    void prepare(const State& state, const QString& config) {
        QDir(m_dir.filePath(QStringLiteral("runtimeinfo"))).removeRecursively();
        QFile::remove(m_dir.filePath(QStringLiteral("dingdong.wav")));
        writeConfig(config + state.config);
        if (state.reached == Reached::ReleaseNotesShown) {
            QFile notes(m_dir.filePath(QStringLiteral("NewPrinterFunction.txt")));
            ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
            notes.write(Text::unicodeToAnsi(QStringLiteral("新功能: 关闭更快")));
        }
    }
    // `printer`: the stalled printer of a state reached by PrinterConnected.
    [[nodiscard]] bool reach(const State& state, const StalledPrinter* printer = nullptr) {
        const QString login = QStringLiteral("im: <- MyWebSocket_Login<p>E2E01<p>Single");
        const qsizetype loginsBefore = m_sandbox.lines().count(login);
        startAgent(m_agent);
        if (state.reached == Reached::ReleaseNotesShown)
            return waitUntil(
                [&] { return QFile::exists(m_dir.filePath(QStringLiteral("dingdong.wav"))); });
        if (!waitUntil([&] { return m_sandbox.lines().count(login) > loginsBefore; }))
            return false;
        if (!state.command.isEmpty())
            m_sandbox.type(QStringLiteral("SRV<p>") + state.command);
        if (state.reached == Reached::PrinterConnected)
            return printer != nullptr && waitUntil([&] { return printer->connected(); });
        const QString answer =
            QStringLiteral("im: <- MyWebSocket_Send<p>SRV<p>NoButtonInfo<c>4.152");
        const qsizetype answersBefore = m_sandbox.lines().count(answer);
        m_sandbox.type(QStringLiteral("SRV<p><c>14<c>0"));
        return waitUntil([&] { return m_sandbox.lines().count(answer) > answersBefore; });
    }
    // Sends the signals and waits for the end: the milliseconds it took, or -1.
    qint64 terminate(const QList<int>& sent) {
        QElapsedTimer clock;
        clock.start();
        for (const int number : sent)
            ::kill(static_cast<pid_t>(m_agent.processId()), number);
        if (!m_agent.waitForFinished(20'000)) { // a guard against a hang, not a measurement
            m_agent.kill();
            m_agent.waitForFinished(5000);
            return -1;
        }
        return clock.elapsed();
    }
    void expectClosingLineLast(const State& state) {
        const QStringList log = savedLogLines();
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.last().startsWith(QStringLiteral("服务关闭 : ")))
            << log.join(u'\n').toStdString();
        EXPECT_EQ(log.filter(QStringLiteral("服务关闭")).size(), 1);
        if (state.reached != Reached::ReleaseNotesShown) {
            EXPECT_TRUE(log.contains(QStringLiteral("登陆 IM 服务器 成功")));
        }
        if (state.reached == Reached::AnswersTheVersion) {
            EXPECT_TRUE(log.contains(QStringLiteral("<c>14<c>0")));
        }
        if (!state.command.isEmpty()) {
            EXPECT_TRUE(log.contains(state.command)) << log.join(u'\n').toStdString();
        }
    }
    // Sends the state's signals and checks how the agent ended: at once, exit 0, no sanitizer
    // report, the closing line last.
    void expectEndsOnSignals(const State& state) {
        const qint64 ms = terminate(state.sent);
        if (ms < 0) {
            ADD_FAILURE() << "still running 20 s after SIGTERM";
            return;
        }
        std::printf("[ time     ] %s: ended %lld ms after the signal\n", state.name,
                    static_cast<long long>(ms));
        EXPECT_EQ(m_agent.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_agent.exitCode(), 0);
        expectNoSanitizerReport();
        expectClosingLineLast(state);
    }
};

TEST_F(SigtermInEveryState, EndsTheAgentWithTheClosingLineLast) {
    const RefusedPort closed;
    const quint16 closedPort = closed.port();
    StalledPrinter stalled;
    ASSERT_NE(stalled.port(), 0);
    const QString config = sandboxConfig();
    const QString confirm =
        QStringLiteral(
            "<c>15<c>127.0.0.1<c>%1<c>SANDBOX<c>确认<c>done<c>5号桌 呼叫服务员<c>确认<c><c>")
            .arg(m_sandbox.imPort);
    using R = Reached;
    const State states[] = {
        {"logged in, nothing open", {}, {}, R::AnswersTheVersion},
        {"confirm popup open", {}, confirm, R::AnswersTheVersion},
        {"confirm popup open, SIGINT", {}, confirm, R::AnswersTheVersion, {SIGINT}},
        {"timed popup that never closes", QStringLiteral("CloseWindow=0\r\n"),
         QStringLiteral("<c>9<c>3号桌 已下单#Enter#请及时处理"), R::AnswersTheVersion},
        {"reprint question open",
         {},
         QStringLiteral("<c>1<c>127.0.0.1<c>%1<c>576<c>D_HX,0,576|0,2,24$").arg(closedPort),
         R::AnswersTheVersion},
        {"confirm popup open, two SIGTERMs", {}, confirm, R::AnswersTheVersion, {SIGTERM, SIGTERM}},
        {"release notes shown at start", {}, {}, R::ReleaseNotesShown},
        // About 25 MB of page: far more than the socket buffers take.
        {"inside the write of a print",
         {},
         QStringLiteral("<c>1<c>127.0.0.1<c>%1<c>2000<c>D_SX,10,0,99000|-1,4,-1$")
             .arg(stalled.port()),
         R::PrinterConnected},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        prepare(state, config);
        ASSERT_TRUE(reach(state, &stalled)) << m_sandbox.lines().join(u'\n').toStdString();
        expectEndsOnSignals(state);
    }
}

// While a billing server trickles, SIGTERM ends the agent: its reader looks at the stop request
// between reads (and the close deadline would end it in any case), the log saved with the
// closing line last.
TEST_F(SigtermInEveryState, EndsTheAgentWhileABillingServerTrickles) {
    TricklingBillingServer billing;
    ASSERT_NE(billing.port(), 0);
    LocalHttpServer parameters;
    parameters.setDefaultReply(
        {200, QStringLiteral("ok<p>E2E01<p>127.0.0.1<p>%1<p>WX-E2E<p>127.0.0.1<p>"
                             "%2<p>7<p>token<p>key12345")
                  .arg(m_sandbox.imPort)
                  .arg(billing.port())
                  .toUtf8()});
    const State state{"billing trickle", {}, {}, Reached::AnswersTheVersion};
    prepare(state, QStringLiteral("PrinterID=E2E01\r\nPrinterInfoURL=%1\r\nUpdateURL=%1\r\n")
                       .arg(parameters.baseUrl()));
    ASSERT_TRUE(reach(state));
    ASSERT_TRUE(waitUntil([&] { return billing.bytesTrickled() > 5; }));
    expectEndsOnSignals(state);
    EXPECT_TRUE(savedLogLines().contains(QStringLiteral("开始登陆万象... 0")));
}

// While the update check waits for an update server that never answers, SIGTERM ends the agent:
// the download is abandoned, the log saved with the closing line last.
TEST_F(SigtermInEveryState, EndsTheAgentDuringADownload) {
    LocalHttpServer silentUpdates;
    silentUpdates.setNeverAnswer(true);
    const State state{"update download", {}, {}, Reached::AnswersTheVersion};
    prepare(state, QStringLiteral("PrinterID=E2E01\r\nPrinterInfoURL=http://127.0.0.1:%1\r\n"
                                  "UpdateURL=%2\r\n")
                       .arg(m_sandbox.httpPort)
                       .arg(silentUpdates.baseUrl()));
    ASSERT_TRUE(reach(state));
    ASSERT_TRUE(waitUntil([&] { return !silentUpdates.requestTargets().isEmpty(); }));
    expectEndsOnSignals(state);
}

// An IM server away for longer than the five attempts (it hangs up on every handshake): the
// agent keeps trying at the slow pace (scaled down here), and logs in once the server is back.
TEST_F(AgentEndToEndTest, AnImServerAwayPastTheFiveAttemptsIsFoundWhenItIsBack) {
    RawFrameServer im({.hangUpOnRequest = true});
    LocalHttpServer parameters;
    parameters.setDefaultReply({200, "ok<p>E2E01<p>127.0.0.1<p>" + QByteArray::number(im.port())});
    writeConfig(QStringLiteral("PrinterID=E2E01\r\nPrinterInfoURL=%1\r\nUpdateURL=%1\r\n")
                    .arg(parameters.baseUrl()));
    QProcessEnvironment env = agentEnvironment();
    env.insert(QStringLiteral("ZEB_TEST_SUPERVISION_MS"), QStringLiteral("50"));
    env.insert(QStringLiteral("ZEB_TEST_IM_RETRY_MS"), QStringLiteral("200"));
    startAgent(m_agent, env);
    // The five described attempts and two slow ones.
    ASSERT_TRUE(waitUntil([&] { return im.connectionCount() >= 7; }));
    im.setBehaviour({});
    const QString login = QStringLiteral("MyWebSocket_Login<p>E2E01<p>Single");
    ASSERT_TRUE(waitUntil([&] { return im.texts().contains(login); }));
    im.write(RawFrameServer::frame(RawFrameServer::Text, "Sys_Login_OK"));
    // The login was taken when the agent answers the version query that follows it.
    im.write(RawFrameServer::frame(RawFrameServer::Text, "SRV<p><c>14<c>0"));
    ASSERT_TRUE(waitUntil([&] {
        return im.texts().contains(QStringLiteral("MyWebSocket_Send<p>SRV<p>NoButtonInfo<c>4.152"));
    }));
    EXPECT_EQ(stopAgent(), 0);
    expectNoSanitizerReport();

    const QStringList log = savedLogLines();
    const QString reason = QStringLiteral("127.0.0.1:%1: 握手时连接被关闭").arg(im.port());
    EXPECT_EQ(log.filter(QStringLiteral("开始连接 IM 服务器... ")).size(), 5)
        << log.join(u'\n').toStdString();
    const qsizetype failed = log.indexOf(QStringLiteral("连接 IM 服务器失败... "));
    ASSERT_GE(failed, 0);
    EXPECT_EQ(log.at(failed + 1), QStringLiteral("IM 服务器仍然无法连接 (") + reason +
                                      QStringLiteral(")，每 0.2 秒重试一次"));
    const qsizetype back = log.indexOf(QStringLiteral("IM 服务器已恢复连接"));
    ASSERT_GT(back, failed);
    EXPECT_EQ(log.at(back - 1), QStringLiteral("登陆 IM 服务器 成功"));
}

// An IM server that sends a message larger than the agent takes (16 MiB), streamed whole: in one
// 20 MiB frame, and as 17 MiB in 1 MiB fragments. The agent closes the session with 1009 and
// goes on: it logs in again at the next supervision tick and answers the version query.
TEST_F(AgentEndToEndTest, AnOversizeMessageEndsOnlyTheSessionWhichLogsInAgain) {
    RawFrameServer im;
    LocalHttpServer parameters;
    parameters.setDefaultReply({200, "ok<p>E2E01<p>127.0.0.1<p>" + QByteArray::number(im.port())});
    writeConfig(QStringLiteral("PrinterID=E2E01\r\nPrinterInfoURL=%1\r\nUpdateURL=%1\r\n")
                    .arg(parameters.baseUrl()));
    const QString login = QStringLiteral("MyWebSocket_Login<p>E2E01<p>Single");
    const auto logIn = [&](int count) {
        if (!waitUntil([&] { return im.texts().count(login) == count; }))
            return false;
        im.write(RawFrameServer::frame(RawFrameServer::Text, "Sys_Login_OK"));
        return true;
    };
    // The supervision tick that logs in again comes every second instead of every 5 s (still
    // ample for a handshake on loopback: a tick ends an attempt that has not connected, which
    // closes with 1000 if it got that far).
    QProcessEnvironment env = agentEnvironment();
    env.insert(QStringLiteral("ZEB_TEST_SUPERVISION_MS"), QStringLiteral("1000"));
    startAgent(m_agent, env);
    const auto state = [&] {
        QStringList codes;
        for (const quint16 code : im.closeCodes())
            codes << QString::number(code);
        const QString text = QStringLiteral("close codes ") + codes.join(u' ') +
                             QStringLiteral("\ntexts ") + im.texts().join(u'\n').left(2000) +
                             QStringLiteral("\nlog ") + savedLogLines().join(u'\n');
        return text.toStdString();
    };
    ASSERT_TRUE(logIn(1)) << state();

    const QString answer = QStringLiteral("MyWebSocket_Send<p>SRV<p>NoButtonInfo<c>4.152");
    int round = 0;
    for (const auto& c : RawFrameServer::oversizeMessagesStreamedWhole()) {
        SCOPED_TRACE(c.name);
        ++round;
        im.write(c.frames);
        // RFC 6455 7.4.1: 1009, too big to process.
        ASSERT_TRUE(waitUntil([&] { return im.closeCodes().count(1009) == round; })) << state();
        ASSERT_TRUE(logIn(round + 1)) << state(); // at the next tick of the supervision
        im.write(RawFrameServer::frame(RawFrameServer::Text, "SRV<p><c>14<c>0"));
        ASSERT_TRUE(waitUntil([&] { return im.texts().count(answer) == round; })) << state();
    }
    for (const quint16 code : im.closeCodes())
        EXPECT_TRUE(code == 1009 || code == 1000) << state();
    EXPECT_EQ(m_agent.state(), QProcess::Running);
    EXPECT_EQ(stopAgent(), 0);
    expectNoSanitizerReport();
    const QString refused = QStringLiteral("出现事件 : 127.0.0.1:%1: 收到的消息大于 "
                                           "16777216 字节，连接已关闭")
                                .arg(im.port());
    EXPECT_EQ(savedLogLines().count(refused), 2) << savedLogLines().join(u'\n').toStdString();
}

// The IM session over TLS (ImTls=1) with the sandbox's IM server on wss://: the sandbox's key
// folder is beside its update folder in the test's folder. The sandbox makes its development CA
// there, or serves the certificate a test put there instead.
class ImTlsEndToEndTest : public AgentEndToEndTest {
protected:
    // `serverCertificate`: a certificate of the test's own, signed by a CA of its own, is put
    // into the key folder, where the sandbox finds it.
    explicit ImTlsEndToEndTest(std::optional<TestServerCertificate> serverCertificate = {})
        : AgentEndToEndTest([&](const QTemporaryDir& dir) {
            if (serverCertificate)
                putCertificate(dir.filePath(QStringLiteral("update-keys")), *serverCertificate);
            return QStringList{QStringLiteral("--im-tls"), QStringLiteral("--update-dir"),
                               dir.filePath(QStringLiteral("update"))};
        }) {}
    void SetUp() override {
        AgentEndToEndTest::SetUp();
        m_caFile = m_sandbox.waitForLineStarting(QStringLiteral("im: tls ca "));
        ASSERT_FALSE(m_caFile.isEmpty()) << m_sandbox.lines().join(u'\n').toStdString();
        writeConfig(sandboxConfig(QStringLiteral("ImTls=1\r\nImTlsCaFile=") + m_caFile +
                                  QStringLiteral("\r\n")));
    }
    QString keyFolder() const { return m_dir.filePath(QStringLiteral("update-keys")); }

    QString m_caFile;

private:
    static void putCertificate(const QString& folder, const TestServerCertificate& certificate) {
        ASSERT_TRUE(QDir().mkpath(folder));
        const TestCertificates made(certificate);
        const QDir dir(folder);
        TestCertificates::write(dir.filePath(QStringLiteral("dev-im-ca.pem")),
                                made.ca().certificate);
        TestCertificates::write(dir.filePath(QStringLiteral("dev-im-server.pem")),
                                made.server().certificate);
        TestCertificates::write(dir.filePath(QStringLiteral("dev-im-server.key")),
                                made.server().privateKey);
    }
};

// The sandbox makes its CA and server certificate at its first run, private keys owner-only;
// the agent trusts that CA through ImTlsCaFile, logs in over wss:// and prints.
TEST_F(ImTlsEndToEndTest, LogsInOverTlsWithTheSandboxsCaAndPrints) {
    EXPECT_EQ(m_caFile, QDir(keyFolder()).filePath(QStringLiteral("dev-im-ca.pem")));
    for (const char* key : {"dev-im-ca.key", "dev-im-server.key"}) {
        SCOPED_TRACE(key);
        struct stat status {};
        ASSERT_EQ(
            ::stat(QFile::encodeName(QDir(keyFolder()).filePath(QLatin1String(key))).constData(),
                   &status),
            0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
    startAgent(m_agent);
    ASSERT_TRUE(loggedIn()) << m_sandbox.lines().join(u'\n').toStdString()
                            << m_agent.readAllStandardError().toStdString();
    m_sandbox.type(QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>576<c>D_TEXT,20,0,TLS|10,12,40$")
                       .arg(m_sandbox.printerPort));
    EXPECT_FALSE(m_sandbox.waitForLineStarting(QStringLiteral("printer: page ")).isEmpty())
        << m_sandbox.lines().join(u'\n').toStdString();
    EXPECT_EQ(stopAgent(), 0);
    expectNoSanitizerReport();
}

struct RefusedCertificate {
    const char* name;
    TestServerCertificate certificate;
    QString reason; // after "出现事件 : 127.0.0.1:<port>: "
    friend void PrintTo(const RefusedCertificate& refused, std::ostream* out) {
        *out << refused.name;
    }
};

class ImTlsRefusedTest : public ImTlsEndToEndTest,
                         public ::testing::WithParamInterface<RefusedCertificate> {
protected:
    ImTlsRefusedTest()
        : ImTlsEndToEndTest(GetParam().certificate) {}
};

// A certificate that does not verify: each attempt ends with a line that names the reason (the
// sandbox hears the agent's TLS alert), the agent never logs in and keeps running.
TEST_P(ImTlsRefusedTest, EachAttemptEndsWithTheReasonAndNoLogin) {
    QProcessEnvironment env = agentEnvironment();
    env.insert(QStringLiteral("ZEB_TEST_SUPERVISION_MS"), QStringLiteral("200"));
    startAgent(m_agent, env);
    const auto alerts = [&] {
        return m_sandbox.lines().filter(QStringLiteral("im: tls alert from the client: ")).size();
    };
    // The third refusal comes after the second attempt's line: attempts follow one another.
    ASSERT_TRUE(waitUntil([&] { return alerts() >= 3; }))
        << m_sandbox.lines().join(u'\n').toStdString();
    EXPECT_EQ(m_agent.state(), QProcess::Running);
    EXPECT_EQ(stopAgent(), 0);
    expectNoSanitizerReport();
    const QString line =
        QStringLiteral("出现事件 : 127.0.0.1:%1: ").arg(m_sandbox.imPort) + GetParam().reason;
    EXPECT_GE(savedLogLines().count(line), 2) << savedLogLines().join(u'\n').toStdString();
    EXPECT_TRUE(m_sandbox.lines().filter(QStringLiteral("im: login")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, ImTlsRefusedTest,
    ::testing::Values(
        RefusedCertificate{"AnotherHost",
                           {{QStringLiteral("other.invalid")}},
                           QStringLiteral("证书 CN=other.invalid: IP address mismatch")},
        RefusedCertificate{
            "Expired",
            {.validFrom = -std::chrono::hours(48), .validUntil = -std::chrono::hours(24)},
            QStringLiteral("证书 CN=127.0.0.1: certificate has expired")}),
    [](const ::testing::TestParamInfo<RefusedCertificate>& certificate) {
        return std::string(certificate.param.name);
    });

// SIGTERM while the TLS handshake waits for a server that accepted the connection and says
// nothing: the agent ends within the usual bound.
TEST_F(AgentEndToEndTest, SigtermDuringATlsHandshakeEndsTheAgent) {
    RawFrameServer silent({.answerHandshake = false});
    LocalHttpServer parameters;
    parameters.setDefaultReply(
        {200, "ok<p>E2E01<p>127.0.0.1<p>" + QByteArray::number(silent.port())});
    writeConfig(
        QStringLiteral("PrinterID=E2E01\r\nPrinterInfoURL=%1\r\nUpdateURL=%1\r\nImTls=1\r\n")
            .arg(parameters.baseUrl()));
    startAgent(m_agent);
    ASSERT_TRUE(waitUntil([&] { return silent.connectionCount() >= 1; }));
    EXPECT_EQ(stopAgent(), 0);
    expectNoSanitizerReport();
}

// The print-error list the agent keeps beside itself, read as its file format says (JSON, each
// entry the Base64 of its UTF-8), in order.
QStringList keptEntries(const QString& folder) {
    QFile file(folder + QStringLiteral("/print-errors.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject list = QJsonDocument::fromJson(file.readAll()).object();
    QStringList entries;
    for (const QJsonValue& job : list.value(QStringLiteral("jobs")).toArray())
        entries << QString::fromUtf8(QByteArray::fromBase64(
            job.toObject().value(QStringLiteral("entry")).toString().toLatin1()));
    return entries;
}

QString entryOf(const QString& script, int port, int width) {
    return QStringLiteral("1<c>127.0.0.1<c>%1<c>%2<c>%3").arg(script).arg(port).arg(width);
}

// A printer that takes the first bytes of a job and then stops reading, so the agent hangs in
// the middle of the page.
class ReadingStopsPrinter {
public:
    ReadingStopsPrinter() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setReadBufferSize(64 * 1024);
                m_socket = socket;
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    bool hasBytes() const { return m_socket && m_socket->bytesAvailable() > 0; }

private:
    QTcpServer m_server;
    QTcpSocket* m_socket = nullptr;
};

// How the printer's connection ended, the event loop running meanwhile (the sandbox's typed
// lines go out through it); Open when it did not end in time.
StatusPrinter::End endOf(const StatusPrinter& printer) {
    (void)waitUntil([&] { return printer.waitForEnd(0) != StatusPrinter::End::Open; });
    return printer.waitForEnd(0);
}

class PrintErrorsEndToEndTest : public AgentEndToEndTest {
protected:
    // Starts the agent (again) and waits for its `run`-th login. A printer's status answers are
    // waited for 2 s: only a silent printer lets that pass; held jobs are tried every 200 ms.
    bool startRun(int run) {
        QProcessEnvironment env = agentEnvironment();
        env.insert(QStringLiteral("ZEB_TEST_PRINTER_STATUS_MS"), QStringLiteral("2000"));
        env.insert(QStringLiteral("ZEB_TEST_HELD_RETRY_MS"), QStringLiteral("200"));
        startAgent(m_agent, env);
        const QString login = QStringLiteral("im: <- MyWebSocket_Login<p>E2E01<p>Single");
        return waitUntil([&] { return m_sandbox.lines().count(login) >= run; });
    }
    void killAgent() {
        ::kill(static_cast<pid_t>(m_agent.processId()), SIGKILL);
        ASSERT_TRUE(m_agent.waitForFinished(10'000));
    }
    void print(int port, int width, const QString& script) {
        m_sandbox.type(QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>%2<c>").arg(port).arg(width) +
                       script);
    }
    bool sandboxSaid(const QString& start) const {
        const QStringList lines = m_sandbox.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.startsWith(start); });
    }
    QString folder() const { return m_dir.path(); }
};

// Two failed jobs, the agent killed and started again: both are in the list, in order, with
// every byte of their scripts, ports and widths.
TEST_F(PrintErrorsEndToEndTest, FailedJobsSurviveASigkill) {
    ASSERT_TRUE(startRun(1));
    const RefusedPort nobody;
    const quint16 refused = nobody.port();
    const QString first =
        QStringLiteral("SET_Y,-1|10,-1,-1$D_TEXT,20,0,欢迎光临 No.0001|-1,12,40$D_HX,0,576|-1,2,4$"
                       "D_TMA,40,60,20191026,400,90|-1,10,100$D_EWM,200,170,收银台|-1,120,130$");
    const QString second = QStringLiteral("D_TEXT,10,0,第二张 \"引号\" \\ 反斜杠 {}|0,12,30$");
    print(refused, 576, first);
    print(refused, 640, second);
    const QStringList expected = {entryOf(first, refused, 576), entryOf(second, refused, 640)};
    ASSERT_TRUE(waitUntil([&] { return keptEntries(folder()) == expected; }))
        << keptEntries(folder()).join(u'\n').toStdString();
    EXPECT_EQ(QFile::permissions(folder() + QStringLiteral("/print-errors.json")),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);
    killAgent();

    ASSERT_TRUE(startRun(2));
    EXPECT_EQ(keptEntries(folder()), expected);
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_TRUE(savedLogLines().contains(QStringLiteral("保留了上次运行中 2 个打印失败的作业")))
        << savedLogLines().join(u'\n').toStdString();
    EXPECT_EQ(keptEntries(folder()), expected);
}

// A job whose printer hung up halfway, and one cut off by SIGKILL while its page was being sent:
// both are in the list at the next start.
TEST_F(PrintErrorsEndToEndTest, JobsCutOffHalfwayAreKept) {
    ASSERT_TRUE(startRun(1));
    TcpRecorder hangingUp(0, 1);
    ReadingStopsPrinter stalled;
    // Pages of about 25 MB, more than the socket buffers hold.
    const QString tall = QStringLiteral("D_SX,10,0,99000|-1,4,-1$");
    const QString tallToo = QStringLiteral("D_SX,20,0,99000|-1,4,-1$");
    print(hangingUp.port(), 2000, tall);
    ASSERT_TRUE(waitUntil([&] { return keptEntries(folder()).size() == 1; }));
    print(stalled.port(), 2000, tallToo);
    // The job file: "print-job.json", or the next one while the last job's file still waits
    // for its removal.
    const auto jobFiles = [&] {
        return QDir(folder()).entryList({QStringLiteral("print-job*.json")}, QDir::Files);
    };
    ASSERT_TRUE(waitUntil([&] { return stalled.hasBytes() && !jobFiles().isEmpty(); }));
    killAgent();

    ASSERT_TRUE(startRun(2));
    const QStringList expected = {entryOf(tall, hangingUp.port(), 2000),
                                  entryOf(tallToo, stalled.port(), 2000)};
    EXPECT_TRUE(waitUntil([&] { return keptEntries(folder()) == expected; }))
        << keptEntries(folder()).join(u'\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return jobFiles().isEmpty(); }))
        << jobFiles().join(u' ').toStdString();
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_TRUE(savedLogLines().contains(QStringLiteral("保留了上次运行中 2 个打印失败的作业")));
}

// 3,000 jobs for a printer that refuses them, in one burst, and then the version query: the
// query is answered once the burst is through (the list's saves never hold the commands), the
// list keeps the last 1,000 jobs, and the 2,000 dropped ones are told in a few lines, not one a
// job.
TEST_F(PrintErrorsEndToEndTest, ABurstOfFailuresHoldsUpNoCommand) {
    ASSERT_TRUE(startRun(1));
    const RefusedPort refusing;
    constexpr int kJobs = 3000;
    const QString script = QStringLiteral("D_TEXT,20,0,厨房单 %1|0,12,40$D_HX,0,576|-1,2,4$");
    for (int i = 1; i <= kJobs; ++i)
        print(refusing.port(), 576, script.arg(i));
    m_sandbox.type(QStringLiteral("SRV<p><c>14<c>0"));
    const QString answer = QStringLiteral("im: <- MyWebSocket_Send<p>SRV<p>NoButtonInfo<c>4.152");
    ASSERT_TRUE(waitUntil([&] { return m_sandbox.lines().contains(answer); }, 120'000));
    // The question after the first failure waits on the screen; the list behind it is full.
    ASSERT_TRUE(waitUntil([&] { return keptEntries(folder()).size() == 1000; }, 120'000));
    EXPECT_EQ(stopAgent(), 0);
    const QStringList kept = keptEntries(folder());
    ASSERT_EQ(kept.size(), 1000);
    EXPECT_EQ(kept.first(), entryOf(script.arg(kJobs - 999), refusing.port(), 576));
    EXPECT_EQ(kept.last(), entryOf(script.arg(kJobs), refusing.port(), 576));

    static const QRegularExpression dropLine(QStringLiteral("^丢弃了 (\\d+) 个打印错误记录 "));
    int dropped = 0;
    int lines = 0;
    for (const QString& line : savedLogLines()) {
        const QRegularExpressionMatch match = dropLine.match(line);
        if (match.hasMatch()) {
            dropped += match.captured(1).toInt();
            ++lines;
        }
    }
    EXPECT_EQ(dropped, kJobs - 1000);
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 20) << "one line a burst, not one a job";
}

// With PrinterStatus=1 against the sandbox's virtual printer: a well printer prints, paper out
// and cover open keep the job with the cause in the log, a silent printer is printed to.
TEST_F(PrintErrorsEndToEndTest, PrinterStatusKeepsJobsAPrinterCannotPrint) {
    writeConfig(sandboxConfig(QStringLiteral("PrinterStatus=1\r\n")));
    ASSERT_TRUE(startRun(1));
    const int port = m_sandbox.printerPort;
    const QString script = QStringLiteral("D_TEXT,20,0,状态 %1|0,12,40$");
    const struct {
        const char* state;
        const char* logLine; // after "127.0.0.1:<port>: "; empty: none
        bool printed;
    } cases[] = {
        {"well", "", true},
        {"paper-out", "打印机缺纸", false},
        {"cover-open", "打印机盖打开", false},
        {"silent", "打印机没有及时回答状态查询，照常打印", true},
        {"offline", "打印机离线", false},
        {"asb", "", true},
        {"asb-paper-out", "打印机缺纸", false},
    };
    QStringList kept;
    int pages = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        const QString state = QString::fromLatin1(c.state);
        m_sandbox.type(QStringLiteral("printer-state ") + state);
        ASSERT_TRUE(m_sandbox.waitForLine(QStringLiteral("printer: state ") + state));
        print(port, 576, script.arg(state));
        if (c.printed) {
            ++pages;
            EXPECT_TRUE(waitUntil([&] {
                const QStringList lines = m_sandbox.lines();
                return std::count_if(lines.begin(), lines.end(), [](const QString& l) {
                           return l.startsWith(QStringLiteral("printer: page "));
                       }) == pages;
            })) << m_sandbox.lines().join(u'\n').toStdString();
        } else {
            kept << entryOf(script.arg(state), port, 576);
            EXPECT_TRUE(waitUntil([&] { return keptEntries(folder()) == kept; }));
        }
    }
    EXPECT_EQ(stopAgent(), 0);
    const QStringList log = savedLogLines();
    const QString prefix = QStringLiteral("127.0.0.1:%1: ").arg(port);
    for (const auto& c : cases) {
        if (*c.logLine == '\0')
            continue;
        EXPECT_TRUE(log.contains(prefix + QString::fromUtf8(c.logLine)))
            << c.state << '\n'
            << log.join(u'\n').toStdString();
    }
    EXPECT_EQ(keptEntries(folder()), kept);
    EXPECT_FALSE(sandboxSaid(QStringLiteral("printer: paper-out")));
    EXPECT_FALSE(sandboxSaid(QStringLiteral("printer: asb-paper-out")));
}

// With AutoReprint=1 and PrinterStatus=1 against the sandbox's printer out of paper: three jobs
// held, then a fourth, the operator told once; the printer switched to well prints them by itself,
// in order (told apart by their heights), once each, and the list is empty, after a restart too.
TEST_F(PrintErrorsEndToEndTest, HeldJobsPrintThemselvesInOrderOnceThePaperIsBack) {
    writeConfig(sandboxConfig(QStringLiteral("PrinterStatus=1\r\nAutoReprint=1\r\n")));
    ASSERT_TRUE(startRun(1));
    const int port = m_sandbox.printerPort;
    m_sandbox.type(QStringLiteral("printer-state paper-out"));
    ASSERT_TRUE(m_sandbox.waitForLine(QStringLiteral("printer: state paper-out")));
    QStringList held;
    const auto hold = [&](int rows) {
        const QString script = QStringLiteral("D_HX,0,576|0,2,%1$").arg(rows);
        print(port, 576, script);
        held << entryOf(script, port, 576);
        return waitUntil([&] { return keptEntries(folder()) == held; });
    };
    for (const int rows : {24, 48, 72, 96})
        ASSERT_TRUE(hold(rows));
    const auto pageLines = [this] {
        QStringList pages;
        for (const QString& line : m_sandbox.lines())
            if (line.startsWith(QStringLiteral("printer: page ")))
                pages << line.section(u' ', -1);
        return pages;
    };
    m_sandbox.type(QStringLiteral("printer-state well"));
    // The agent tries the printer again every 10 s, in this test every 200 ms.
    ASSERT_TRUE(waitUntil([&] { return keptEntries(folder()).isEmpty(); }, 40'000));
    ASSERT_TRUE(waitUntil([&] { return pageLines().size() == 4; }));
    const QStringList heights = pageLines();
    ASSERT_EQ(heights.size(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_LT(heights.at(i - 1).section(u'x', 1).toInt(),
                  heights.at(i).section(u'x', 1).toInt());
    EXPECT_EQ(stopAgent(), 0);
    const QStringList log = savedLogLines();
    EXPECT_EQ(
        log.count(
            QStringLiteral("打印机 127.0.0.1:%1 缺纸，1 张小票等待中，恢复后自动打印").arg(port)),
        1)
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("打印机 127.0.0.1:%1 恢复，已自动打印 4 张小票").arg(port)));

    ASSERT_TRUE(startRun(2));
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(pageLines().size(), 4);
}

// With AutoReprint=1 against an address where nothing listens: three jobs, then a fourth; a
// printer that then listens on that address gets all four by itself, oldest first, each once
// and byte for byte as zeb-render encodes it; the list is empty, and a restart prints nothing.
TEST_F(PrintErrorsEndToEndTest, HeldJobsPrintThemselvesOnceAPrinterListensOnTheirAddress) {
    writeConfig(sandboxConfig(QStringLiteral("AutoReprint=1\r\n")));
    ASSERT_TRUE(startRun(1));
    const RefusedPort address = RefusedPort::forALaterServer();
    const int port = address.port();
    QStringList held;
    QList<QByteArray> pages;
    for (int i = 1; i <= 4; ++i) {
        const QString script =
            QStringLiteral("D_TEXT,20,0,厨房单 No.000%1|-1,12,40$D_HX,0,576|-1,2,4$").arg(i);
        print(port, 576, script);
        held << entryOf(script, port, 576);
        pages << renderEscPos(script, 576, m_dir.path());
        ASSERT_TRUE(waitUntil([&] { return keptEntries(folder()) == held; }));
    }
    TcpSink printer(-1, address.port());
    ASSERT_TRUE(waitUntil([&] { return keptEntries(folder()).isEmpty(); }, 40'000));
    // The probes' connections carry no page.
    const auto printed = [&] {
        QList<QByteArray> received;
        for (const QByteArray& bytes : printer.connections())
            if (!bytes.isEmpty())
                received << bytes;
        return received;
    };
    ASSERT_TRUE(waitUntil([&] { return printed().size() == 4; }));
    EXPECT_TRUE(printed() == pages);
    EXPECT_EQ(stopAgent(), 0);
    const QStringList log = savedLogLines();
    EXPECT_EQ(
        log.count(QStringLiteral("打印机 127.0.0.1:%1 无法连接，1 张小票等待中，恢复后自动打印")
                      .arg(port)),
        1)
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(
        log.contains(QStringLiteral("打印机 127.0.0.1:%1 恢复，已自动打印 4 张小票").arg(port)));

    const int connections = static_cast<int>(printer.connections().size());
    ASSERT_TRUE(startRun(2));
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(printer.connections().size(), connections);
    EXPECT_TRUE(keptEntries(folder()).isEmpty());
}

// Without the key a failed job waits for the operator: a printer that listens later on its
// address gets nothing, in this run or the next.
TEST_F(PrintErrorsEndToEndTest, WithoutAutoReprintNothingIsSentAgainUnasked) {
    ASSERT_TRUE(startRun(1));
    const RefusedPort address = RefusedPort::forALaterServer();
    const QString script = QStringLiteral("D_HX,0,576|0,2,24$");
    print(address.port(), 576, script);
    const QStringList kept = {entryOf(script, address.port(), 576)};
    ASSERT_TRUE(waitUntil([&] { return keptEntries(folder()) == kept; }));
    TcpSink printer(-1, address.port());
    m_sandbox.type(QStringLiteral("SRV<p><c>14<c>0")); // the session goes on meanwhile
    EXPECT_TRUE(m_sandbox.waitForLine(
        QStringLiteral("im: <- MyWebSocket_Send<p>SRV<p>NoButtonInfo<c>4.152")));
    EXPECT_EQ(stopAgent(), 0);
    ASSERT_TRUE(startRun(2));
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_TRUE(printer.connections().isEmpty());
    EXPECT_EQ(keptEntries(folder()), kept);
}

// SIGTERM while a held job is on its way to a printer that stopped reading: the agent ends (the
// job's connection is cut), with its closing line last, and the job is still held.
TEST_F(PrintErrorsEndToEndTest, SigtermWhileAHeldJobPrintsEndsAndKeepsTheJob) {
    writeConfig(sandboxConfig(QStringLiteral("AutoReprint=1\r\n")));
    ASSERT_TRUE(startRun(1));
    const RefusedPort address = RefusedPort::forALaterServer();
    // About 25 MB of page: far more than the socket buffers take.
    const QString tall = QStringLiteral("D_SX,10,0,99000|-1,4,-1$");
    print(address.port(), 2000, tall);
    const QStringList held = {entryOf(tall, address.port(), 2000)};
    ASSERT_TRUE(waitUntil([&] { return keptEntries(folder()) == held; }));
    StatusPrinter printer({.stopReadingAfter = 100'000, .port = address.port()});
    ASSERT_TRUE(waitUntil([&] { return printer.received().size() >= 100'000; }));

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(stopAgent(), 0);
    std::printf("[ time     ] ended %lld ms after SIGTERM\n",
                static_cast<long long>(clock.elapsed()));
    expectNoSanitizerReport();
    const QStringList log = savedLogLines();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("服务关闭 : ")))
        << log.join(u'\n').toStdString();
    EXPECT_EQ(keptEntries(folder()), held);
}

// Without the key no status is asked for or judged: a printer that sends its status unasked
// gets the job, what it sent is read and dropped and the connection ends in order; a printer
// out of paper takes the job, which it then cannot print.
TEST_F(PrintErrorsEndToEndTest, WithoutPrinterStatusNothingIsAskedOrJudged) {
    ASSERT_TRUE(startRun(1));
    StatusPrinter chattering(std::map<int, char>(), QByteArray("\x1a\x32\x72", 3)); // paper out
    const QString script = QStringLiteral("D_HX,0,576|0,2,24$");
    print(chattering.port(), 576, script);
    EXPECT_EQ(endOf(chattering), StatusPrinter::End::Orderly);
    EXPECT_EQ(chattering.received(), renderEscPos(script, 576, m_dir.path()));

    m_sandbox.type(QStringLiteral("printer-state paper-out"));
    print(m_sandbox.printerPort, 576, script);
    EXPECT_TRUE(waitUntil([&] { return sandboxSaid(QStringLiteral("printer: paper-out, page")); }));
    EXPECT_TRUE(keptEntries(folder()).isEmpty());
    EXPECT_EQ(stopAgent(), 0);
}

// A job counts as printed only once the printer acknowledged its last byte. Printers with a
// small buffer that take part of a page and hang up: each job kept, with its cause in the log; a
// printer that reads everything: printed once, nothing kept.
TEST_F(PrintErrorsEndToEndTest, JobsThePrinterDidNotTakeWholeAreKept) {
    ASSERT_TRUE(startRun(1));
    const struct {
        const char* name;
        int rows; // of a page 576 dots wide: 1,735 bytes a band of 24 rows
        qsizetype hangUpAfter;
    } cases[] = {
        {"2,000 of 14 KB", 180, 2000},
        {"30,000 of 80 KB", 1080, 30'000},
        {"100,000 of 290 KB", 3990, 100'000},
        {"everything", 3990, -1},
    };
    QStringList kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusPrinter printer(
            StatusPrinter::Behaviour{.hangUpAfter = c.hangUpAfter, .receiveBufferBytes = 4096});
        const QString script = QStringLiteral("D_SX,10,0,%1|-1,4,-1$").arg(c.rows);
        print(printer.port(), 576, script);
        if (c.hangUpAfter < 0) {
            EXPECT_EQ(endOf(printer), StatusPrinter::End::Orderly);
            EXPECT_EQ(printer.received(), renderEscPos(script, 576, m_dir.path()));
            continue;
        }
        EXPECT_EQ(endOf(printer), StatusPrinter::End::HungUp);
        kept << entryOf(script, printer.port(), 576);
        EXPECT_TRUE(waitUntil([&] { return keptEntries(folder()) == kept; }))
            << keptEntries(folder()).join(u'\n').toStdString();
        m_sandbox.type(QStringLiteral("SRV<p><c>14<c>0")); // the session goes on meanwhile
    }
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_EQ(keptEntries(folder()), kept);
    const QStringList log = savedLogLines();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const QString& line) {
                                return line.endsWith(QStringLiteral(" (小票只发出了一部分)"));
                            }),
              3)
        << log.join(u'\n').toStdString();
}

// A printer that stops reading holds the last bytes of a page the agent has written whole: the
// agent killed then leaves the job in print-job.json, and it is in the list at the next start.
TEST_F(PrintErrorsEndToEndTest, AJobNotYetAcknowledgedSurvivesASigkill) {
    ASSERT_TRUE(startRun(1));
    StatusPrinter stalled(
        StatusPrinter::Behaviour{.stopReadingAfter = 1000, .receiveBufferBytes = 4096});
    const QString script = QStringLiteral("D_SX,10,0,180|-1,4,-1$"); // about 14 KB
    const qsizetype pageBytes = renderEscPos(script, 576, m_dir.path()).size();
    print(stalled.port(), 576, script);
    // Every byte written: what the printer read, holds unread and has not acknowledged.
    ASSERT_TRUE(waitUntil([&] {
        const std::uint16_t agentPort = stalled.clientPort();
        const auto unread = TestSockets::unreadBytes(stalled.port(), agentPort);
        const auto unacknowledged = TestSockets::unacknowledgedBytes(agentPort, stalled.port());
        return agentPort != 0 && unread && unacknowledged &&
               stalled.received().size() + *unread + *unacknowledged == pageBytes;
    }));
    ASSERT_TRUE(QFile::exists(folder() + QStringLiteral("/print-job.json")));
    killAgent();

    ASSERT_TRUE(startRun(2));
    const QStringList expected = {entryOf(script, stalled.port(), 576)};
    EXPECT_TRUE(waitUntil([&] { return keptEntries(folder()) == expected; }))
        << keptEntries(folder()).join(u'\n').toStdString();
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_TRUE(savedLogLines().contains(QStringLiteral("保留了上次运行中 1 个打印失败的作业")))
        << savedLogLines().join(u'\n').toStdString();
}

// With PrinterStatus=1: a slow printer (60 KB a second through a 4 KB buffer) that answers the
// status 400 ms late, and one that sends an automatic status block and XOFF before its answers,
// both get the whole page, byte for byte as the ESC/POS writer gives it, and nothing is kept.
TEST_F(PrintErrorsEndToEndTest, LateAnswersAndStatusBlocksLeaveThePageWhole) {
    writeConfig(sandboxConfig(QStringLiteral("PrinterStatus=1\r\n")));
    ASSERT_TRUE(startRun(1));
    const std::map<int, char> well = {{1, 0x12}, {2, 0x12}, {4, 0x12}};
    const QString script = QStringLiteral("D_SX,10,0,1620|-1,4,-1$"); // about 118 KB
    const QByteArray page = renderEscPos(script, 576, m_dir.path());
    const QByteArray request("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9);
    const struct {
        const char* name;
        StatusPrinter::Behaviour behaviour;
    } cases[] = {
        {"slow, answering late",
         {.answers = well,
          .answerDelayMs = 400,
          .receiveBufferBytes = 4096,
          .bytesPerSecond = 60'000}},
        {"a status block first",
         {.answers = well, .beforeAnswers = QByteArray("\x10\x00\x00\x00\x13", 5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusPrinter printer(c.behaviour);
        print(printer.port(), 576, script);
        EXPECT_EQ(endOf(printer), StatusPrinter::End::Orderly);
        EXPECT_TRUE(printer.received() == request + page)
            << printer.received().size() << " of " << request.size() + page.size();
    }
    EXPECT_EQ(stopAgent(), 0);
    EXPECT_TRUE(keptEntries(folder()).isEmpty());
}

} // namespace
