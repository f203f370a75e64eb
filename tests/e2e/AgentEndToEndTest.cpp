#include "base/LogLine.h"
#include "base/TextCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <csignal>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kBinDir = QStringLiteral(ZEB_BIN_DIR);

// Runs the event loop until `done` holds; false after `timeoutMs` (a guard, not a measurement).
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20'000) {
    return spinEventLoopUntil(done, timeoutMs);
}

// The sandbox as a child process: its stdout lines, its ports, its stdin.
class Sandbox {
public:
    Sandbox() {
        m_process.setProgram(kBinDir + QStringLiteral("/zeb-sandbox"));
        m_process.setArguments({QStringLiteral("--http-port"), QStringLiteral("0"),
                                QStringLiteral("--im-port"), QStringLiteral("0"),
                                QStringLiteral("--printer-port"), QStringLiteral("0"),
                                QStringLiteral("--no-demo")});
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
        static const QRegularExpression ports(QStringLiteral("^listening http (\\d+) im (\\d+)"));
        return waitUntil([this] {
            for (const QString& line : m_lines) {
                const auto match = ports.match(line);
                if (match.hasMatch()) {
                    httpPort = match.captured(1).toInt();
                    imPort = match.captured(2).toInt();
                    return true;
                }
            }
            return false;
        });
    }
    bool waitForLine(const QString& line) {
        return waitUntil([&] { return m_lines.contains(line); });
    }
    void type(const QString& line) { m_process.write(line.toUtf8() + '\n'); }
    QStringList lines() const { return m_lines; }

    int httpPort = 0;
    int imPort = 0;

private:
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

class AgentEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_sandbox.waitForPorts()) << m_sandbox.lines().join(u'\n').toStdString();
        ASSERT_TRUE(QFile::copy(kBinDir + QStringLiteral("/zebprinter"), agentPath()));
        writeConfig(QStringLiteral("PrinterID=E2E01\r\nPrinterInfoURL=http://127.0.0.1:%1\r\n"
                                   "UpdateURL=http://127.0.0.1:%1\r\n")
                        .arg(m_sandbox.httpPort));
    }
    void TearDown() override {
        if (m_agent.state() != QProcess::NotRunning) {
            m_agent.kill();
            m_agent.waitForFinished(5000);
        }
    }

    QString agentPath() const { return m_dir.filePath(QStringLiteral("zebprinter")); }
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
    void startAgent(QProcess& process) {
        process.setProgram(agentPath());
        process.setWorkingDirectory(QDir::tempPath());
        process.setProcessEnvironment(agentEnvironment());
        process.start();
    }
    bool loggedIn() {
        return m_sandbox.waitForLine(QStringLiteral("im: <- MyWebSocket_Login<p>E2E01<p>Single"));
    }
    QStringList savedLogLines() const {
        QDir folder(m_dir.filePath(QStringLiteral("runtimeinfo")));
        QStringList lines;
        for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                lines += Text::ansiToUnicode(file.readAll())
                             .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        }
        return lines;
    }
    int stopAgent() {
        ::kill(static_cast<pid_t>(m_agent.processId()), SIGTERM);
        EXPECT_TRUE(m_agent.waitForFinished(15'000));
        return m_agent.exitStatus() == QProcess::NormalExit ? m_agent.exitCode() : -1;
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

TEST_F(AgentEndToEndTest, TheNextJobClosesTheConnectionOfTheLastOne) {
    startAgent(m_agent);
    ASSERT_TRUE(loggedIn());
    TcpRecorder first;
    TcpRecorder second;
    const QString job = QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>576<c>D_HX,0,576|0,2,24$");
    m_sandbox.type(job.arg(first.port()));
    ASSERT_TRUE(waitUntil([&] { return !first.bytes.isEmpty(); }));
    EXPECT_EQ(first.disconnections, 0); // kept open until the next job
    m_sandbox.type(job.arg(second.port()));
    EXPECT_TRUE(waitUntil([&] { return !second.bytes.isEmpty() && first.disconnections == 1; }));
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

} // namespace
