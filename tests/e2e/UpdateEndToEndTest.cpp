#include "base/Signing.h"
#include "base/SingleInstanceLock.h"
#include "base/TextCodec.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "support/LocalHttpServer.h"
#include "support/ProcessThreads.h"
#include "UpdateTestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace {

using namespace UpdateTestHelpers;

const QString kLogin = QStringLiteral("im: <- MyWebSocket_Login<p>UPD01<p>Single");

bool processAlive(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// A whole update in a temporary program folder: the real agent against the sandbox, which
// publishes this build signed as 4.153 with its development key (the agent's UpdatePublicKey),
// and the real updater. The version file waits aside until a test offers it, so that the
// start-up check finds none. The lock lies in the program folder.
class UpdateEndToEndTest : public ::testing::Test {
protected:
    UpdateEndToEndTest() {
        m_sandbox.setProgram(kBinDir + QStringLiteral("/zeb-sandbox"));
        m_sandbox.setArguments(
            {QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--im-port"),
             QStringLiteral("0"), QStringLiteral("--printer-port"), QStringLiteral("0"),
             QStringLiteral("--printed"), m_served.path(), QStringLiteral("--update-dir"),
             m_served.path(), QStringLiteral("--no-demo"), QStringLiteral("--publish-update")});
        QObject::connect(&m_sandbox, &QProcess::readyReadStandardOutput, [this] {
            m_pending += m_sandbox.readAllStandardOutput();
            for (qsizetype eol; (eol = m_pending.indexOf('\n')) >= 0; m_pending.remove(0, eol + 1))
                m_lines << QString::fromUtf8(m_pending.left(eol));
        });
        m_sandbox.start();
    }
    void SetUp() override {
        static const QRegularExpression ports(QStringLiteral("^listening http (\\d+)"));
        int httpPort = 0;
        ASSERT_TRUE(waitUntil([&] {
            const auto match =
                m_lines.isEmpty() ? QRegularExpressionMatch() : ports.match(m_lines.first());
            httpPort = match.hasMatch() ? match.captured(1).toInt() : 0;
            return httpPort != 0;
        }));
        const QString keys = QDir::cleanPath(m_served.path()) + QStringLiteral("-keys/");
        m_keys = {QString::fromLatin1(readAll(keys + QStringLiteral("dev-signing.pub")).trimmed()),
                  QString::fromLatin1(readAll(keys + QStringLiteral("dev-signing.key")).trimmed())};
        ASSERT_FALSE(m_keys.privateKeyBase64.isEmpty());
        ASSERT_TRUE(QFile::rename(versionFile(), versionFile() + QStringLiteral(".aside")));
        m_original = readAll(kBinDir + QStringLiteral("/zebprinter"));
        ASSERT_FALSE(m_original.isEmpty());
        ASSERT_TRUE(writeAll(program(), m_original));
        ASSERT_TRUE(QFile::setPermissions(program(),
                                          QFile::permissions(program()) | QFileDevice::ExeOwner));
        const QString config = QStringLiteral("PrinterID=UPD01\r\nPrinterInfoURL=http://127.0.0."
                                              "1:%1\r\nUpdateURL=http://127.0.0.1:%1\r\n"
                                              "UpdatePublicKey=%2\r\n")
                                   .arg(httpPort)
                                   .arg(m_keys.publicKeyBase64);
        ASSERT_TRUE(
            writeAll(m_dir.filePath(QStringLiteral("config.ini")), Text::unicodeToAnsi(config)));
    }
    void TearDown() override {
        // The agent the updater started is no child of this test: it is found by its lock.
        if (const std::optional<qint64> pid = SingleInstanceLock::recordedHolder(m_dir.path());
            pid && processAlive(*pid) && *pid != m_agent.processId()) {
            ::kill(static_cast<pid_t>(*pid), SIGTERM);
            EXPECT_TRUE(waitUntil([&] { return !processAlive(*pid); }));
        }
        if (m_agent.state() != QProcess::NotRunning) {
            m_agent.kill();
            m_agent.waitForFinished(5000);
        }
        m_sandbox.kill();
        m_sandbox.waitForFinished(5000);
        QDir(QDir::cleanPath(m_served.path()) + QStringLiteral("-keys")).removeRecursively();
    }
    QString versionFile() const {
        return m_served.filePath(QStringLiteral("ZEB_Client/version.txt"));
    }
    void offerVersion() {
        ASSERT_TRUE(QFile::rename(versionFile() + QStringLiteral(".aside"), versionFile()));
    }
    // The main log as the agent saved it when it closed.
    QString savedLog() const {
        QString text;
        const QDir folder(m_dir.filePath(QStringLiteral("runtimeinfo")));
        for (const QString& name : folder.entryList(QDir::Files))
            text += Text::ansiToUnicode(readAll(folder.filePath(name)));
        return text;
    }

    QString program() const { return m_dir.filePath(QStringLiteral("zebprinter")); }
    QProcessEnvironment environment() const { return agentEnvironment(m_dir.path()); }
    void startAgent() {
        m_agent.setProgram(program());
        m_agent.setWorkingDirectory(QDir::tempPath());
        m_agent.setProcessEnvironment(environment());
        m_agent.start();
    }
    bool loggedIn(int times) {
        return waitUntil([&] { return m_lines.count(kLogin) >= times; });
    }
    // The start-up check was answered: the sandbox says a request once its reply is chosen, so
    // a version offered after this is not the start-up check's.
    bool startUpCheckAnswered() {
        return waitUntil(
            [&] { return m_lines.contains(QStringLiteral("http: GET /ZEB_Client/version.txt")); });
    }
    // Starts the real updater in the program folder as the agent does (ZEBPrinter.exe to be
    // replaced by ZEBPrinter_1.exe), handing it the hash of `verified` when there is one.
    void startUpdater(QProcess& updater, const std::optional<QByteArray>& verified) const {
        updater.setProgram(kBinDir + QStringLiteral("/zeb-updater"));
        updater.setArguments(
            {QStringLiteral("ZEBPrinter.exe"), QStringLiteral("ZEBPrinter_1.exe")});
        updater.setWorkingDirectory(m_dir.path());
        QProcessEnvironment env = environment();
        if (verified)
            handOverVerified(env, *verified);
        updater.setProcessEnvironment(env);
        updater.start();
    }
    QString updaterLog() const {
        return QString::fromUtf8(readAll(m_dir.filePath(QStringLiteral("zeb-updater.log"))));
    }
    // The updater's last line of a whole update: it comes after the backup went.
    bool updaterConfirmed() {
        return waitUntil(
            [&] { return updaterLog().contains(QStringLiteral("updated from ZEBPrinter_1.exe")); });
    }
    // The check thread of the agent `pid` has ended (it posted its reaction before it did).
    bool checkEnded(qint64 pid) {
        return waitUntil([&] { return !hasThreadNamed(pid, "TZEB_Update"); });
    }
    void serveSigned(const QString& name, const QByteArray& bytes) {
        const QString path = m_served.filePath(QStringLiteral("ZEB_Client/") + name);
        ASSERT_TRUE(writeAll(path, bytes));
        QString error;
        ASSERT_TRUE(Signing::signFile(path, {name, QStringLiteral("4.153")},
                                      m_keys.privateKeyBase64, &error))
            << error.toStdString();
    }
    QString sandboxOutput() const { return m_lines.join(u'\n'); }
    QStringList leftovers() const {
        return QDir(m_dir.path())
            .entryList({QStringLiteral("zebprinter.*")}, QDir::Files | QDir::Hidden);
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_served;
    Signing::KeyPair m_keys; // the sandbox's development key
    QByteArray m_original;
    QProcess m_sandbox;
    QByteArray m_pending;
    QStringList m_lines;
    QProcess m_agent;
};

// Command 14/1: the agent downloads the signed version and its updater, starts it; the updater
// closes the agent, puts the new program in place and starts it, and the new one logs in.
TEST_F(UpdateEndToEndTest, Command14SubCommand1EndsWithTheNewProgramLoggedIn) {
    startAgent();
    ASSERT_TRUE(loggedIn(1)) << sandboxOutput().toStdString();
    // The start-up check found no version file; now the server offers one.
    ASSERT_TRUE(startUpCheckAnswered());
    const QByteArray newProgram = m_original + "\nnew build\n"; // still the same runnable ELF
    serveSigned(QStringLiteral("ZEBPrinter.exe"), newProgram);
    serveSigned(QStringLiteral("Update.exe"), readAll(kBinDir + QStringLiteral("/zeb-updater")));
    offerVersion();

    m_sandbox.write("<c>14<c>1\n");
    ASSERT_TRUE(loggedIn(2)) << sandboxOutput().toStdString() << "\n" << updaterLog().toStdString();
    ASSERT_TRUE(updaterConfirmed()) << updaterLog().toStdString();
    ASSERT_TRUE(waitUntil([&] { return m_agent.state() == QProcess::NotRunning; }));
    EXPECT_EQ(m_agent.exitCode(), 0); // the confirmed close
    EXPECT_EQ(readAll(program()), newProgram);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

// A new program that is missing changes nothing; one that cannot run is taken back out and
// the old program runs again.
TEST_F(UpdateEndToEndTest, ANewProgramThatCannotBePutInPlaceLeavesTheOldOneWorking) {
    startAgent();
    ASSERT_TRUE(loggedIn(1)) << sandboxOutput().toStdString();
    const auto runUpdater = [&](QString& errors) {
        QProcess updater;
        startUpdater(updater, readAll(m_dir.filePath(QStringLiteral("ZEBPrinter_1.exe"))));
        EXPECT_TRUE(waitUntil([&] { return updater.state() == QProcess::NotRunning; }));
        errors = QString::fromUtf8(updater.readAllStandardError());
        return updater.exitCode();
    };

    QString errors;
    EXPECT_EQ(runUpdater(errors), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("ZEBPrinter_1.exe: the new program is missing")))
        << errors.toStdString();
    EXPECT_EQ(m_agent.state(), QProcess::Running);

    ASSERT_TRUE(writeAll(m_dir.filePath(QStringLiteral("ZEBPrinter_1.exe")), "not a program\n"));
    EXPECT_EQ(runUpdater(errors), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("the old program runs again")))
        << errors.toStdString();
    EXPECT_EQ(m_agent.state(), QProcess::NotRunning); // it was closed for the update
    EXPECT_TRUE(loggedIn(2)) << sandboxOutput().toStdString();
    EXPECT_EQ(readAll(program()), m_original);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
    EXPECT_TRUE(updaterLog().contains(QStringLiteral("the old program is back in place")));
}

// The sandbox's own publication, as it is: the agent takes it, and the program it published
// runs in its place.
TEST_F(UpdateEndToEndTest, AVersionPublishedByTheSandboxGoesThrough) {
    startAgent();
    ASSERT_TRUE(loggedIn(1)) << sandboxOutput().toStdString();
    // Offered to the start-up check, the version would wait for an answer nobody gives.
    ASSERT_TRUE(startUpCheckAnswered());
    offerVersion();
    m_sandbox.write("<c>14<c>1\n");
    ASSERT_TRUE(loggedIn(2)) << sandboxOutput().toStdString() << "\n" << updaterLog().toStdString();
    EXPECT_TRUE(updaterConfirmed()) << updaterLog().toStdString();
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

// Signed files of another role or another version: the signed updater served as the program,
// and an older build signed as 4.100 offered as 4.153. Each is refused with its log line, and
// the agent that runs stays. A request that comes while the check before it still runs waits
// for it.
TEST_F(UpdateEndToEndTest, TheSignedUpdaterAsTheProgramAndADowngradeAreRefused) {
    startAgent();
    ASSERT_TRUE(loggedIn(1)) << sandboxOutput().toStdString();
    ASSERT_TRUE(startUpCheckAnswered());
    offerVersion();
    const QString served = m_served.filePath(QStringLiteral("ZEB_Client/ZEBPrinter.exe"));
    const struct {
        const char* name;
        QByteArray bytes;
        const char* signedAsName;
        const char* signedAsVersion;
    } cases[] = {
        {"substitution", readAll(kBinDir + QStringLiteral("/zeb-updater")), "Update.exe", "4.153"},
        {"downgrade", m_original + "\nold build\n", "ZEBPrinter.exe", "4.100"},
    };
    int checks = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAll(served, c.bytes));
        QString error;
        ASSERT_TRUE(Signing::signFile(
            served, {QString::fromLatin1(c.signedAsName), QString::fromLatin1(c.signedAsVersion)},
            m_keys.privateKeyBase64, &error))
            << error.toStdString();
        m_sandbox.write("<c>14<c>1\n");
        ++checks;
        // The check's last download: the next case may change the served file.
        ASSERT_TRUE(waitUntil([&] {
            return m_lines.count(QStringLiteral("http: GET /ZEB_Client/Update.exe.sig")) >= checks;
        })) << sandboxOutput().toStdString();
    }
    ASSERT_TRUE(checkEnded(m_agent.processId()));
    EXPECT_EQ(m_agent.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(m_agent.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return m_agent.state() == QProcess::NotRunning; }));
    const QString log = savedLog();
    EXPECT_EQ(log.count(QStringLiteral("更新程序未启动, 签名检查未通过 : ") + m_dir.path() +
                        QStringLiteral(
                            "/ZEBPrinter_1.exe: 签名与这个文件 (ZEBPrinter.exe 版本 4.153) 不符")),
              2)
        << log.toStdString();
    EXPECT_EQ(m_lines.count(kLogin), 1);
    EXPECT_EQ(readAll(program()), m_original);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("zeb-updater.log"))));
}

// The updater replaces the agent's own program file and takes only the downloaded one; its log
// is bounded (a long one moves to zeb-updater.log.1 when an update starts).
TEST_F(UpdateEndToEndTest, TheUpdaterReplacesOnlyTheAgentAndKeepsItsLogBounded) {
    const QByteArray config = readAll(m_dir.filePath(QStringLiteral("config.ini")));
    ASSERT_TRUE(writeAll(m_dir.filePath(QStringLiteral("ZEBPrinter_1.exe")), m_original));
    const QString log = m_dir.filePath(QStringLiteral("zeb-updater.log"));
    ASSERT_TRUE(writeAll(log, QByteArray(300 * 1024, 'x')));
    const struct {
        QStringList arguments;
    } cases[] = {
        {{QStringLiteral("config.ini"), QStringLiteral("ZEBPrinter_1.exe")}},
        {{QStringLiteral("ZEBPrinter.exe"), QStringLiteral("config.ini")}},
        {{QStringLiteral("../zebprinter"), QStringLiteral("ZEBPrinter_1.exe")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QProcess updater;
        updater.setWorkingDirectory(m_dir.path());
        updater.setProcessEnvironment(environment());
        updater.start(kBinDir + QStringLiteral("/zeb-updater"), c.arguments);
        ASSERT_TRUE(updater.waitForFinished(30'000));
        EXPECT_EQ(updater.exitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(updater.readAllStandardError())
                        .contains(QStringLiteral("only the agent (ZEBPrinter.exe) is replaced")));
        EXPECT_EQ(readAll(m_dir.filePath(QStringLiteral("config.ini"))), config);
        EXPECT_EQ(readAll(program()), m_original);
    }
    EXPECT_EQ(QFileInfo(log + QStringLiteral(".1")).size(), 300 * 1024);
    EXPECT_LT(QFileInfo(log).size(), 4096);
}

} // namespace

namespace {

using namespace UpdateTestHelpers;

// The update server signs the version for the first check only: every later request of a
// program gets a shell script, beside the signatures of the signed files. Meanwhile the IM
// server orders an update every millisecond or so. The agent starts the signed updater once;
// the orders that come while it runs are refused, and the script is neither installed nor
// started, by the old agent or by the new one.
TEST_F(UpdateEndToEndTest, UpdateOrdersWhileTheUpdaterRunsNeverInstallWhatWasNotVerified) {
    LocalHttpServer update;
    const QByteArray config = readAll(m_dir.filePath(QStringLiteral("config.ini")));
    ASSERT_TRUE(writeAll(m_dir.filePath(QStringLiteral("config.ini")),
                         QString::fromLatin1(config)
                             .replace(QRegularExpression(QStringLiteral("UpdateURL=[^\r]*")),
                                      QStringLiteral("UpdateURL=") + update.baseUrl())
                             .toLatin1()));
    const QString marker = m_dir.filePath(QStringLiteral("unsigned-ran"));
    const QByteArray script = "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n";
    const QByteArray newProgram = m_original + "\nnew build\n";
    const struct {
        QString name;
        QByteArray bytes;
    } programs[] = {
        {QStringLiteral("ZEBPrinter.exe"), newProgram},
        {QStringLiteral("Update.exe"), readAll(kBinDir + QStringLiteral("/zeb-updater"))}};
    for (const auto& program : programs) {
        const QString target = QStringLiteral("/ZEB_Client/") + program.name;
        const QByteArray digest =
            QCryptographicHash::hash(program.bytes, QCryptographicHash::Sha256).toHex();
        update.setFirstReply(target, {200, program.bytes});
        update.setReply(target, {200, script});
        update.setReply(
            target + QStringLiteral(".sig"),
            {200, Signing::sign(Signing::statement({program.name, QStringLiteral("4.153")}, digest),
                                m_keys.privateKeyBase64)
                      .toLatin1()});
    }
    startAgent();
    ASSERT_TRUE(loggedIn(1)) << sandboxOutput().toStdString();
    // The start-up check found no version file (its question would wait for nobody).
    ASSERT_TRUE(waitUntil([&] {
        return update.requestTargets().contains(QStringLiteral("/ZEB_Client/version.txt"));
    }));
    update.setReply(QStringLiteral("/ZEB_Client/version.txt"),
                    {200, "<Version>\nZEB_Printer=4.153\n</Version>\n"});

    QTimer orders;
    orders.setTimerType(Qt::PreciseTimer);
    orders.setInterval(1);
    QObject::connect(&orders, &QTimer::timeout, [&] { m_sandbox.write("<c>14<c>1\n"); });
    orders.start();
    const auto programRequests = [&] {
        return update.requestTargets().count(QStringLiteral("/ZEB_Client/ZEBPrinter.exe"));
    };
    // The new agent's own checks got the script too.
    ASSERT_TRUE(waitUntil([&] { return loggedIn(2) && programRequests() >= 3; }))
        << sandboxOutput().toStdString() << "\n"
        << updaterLog().toStdString();
    orders.stop();
    ASSERT_TRUE(updaterConfirmed()) << updaterLog().toStdString();
    const std::optional<qint64> agent = SingleInstanceLock::recordedHolder(m_dir.path());
    ASSERT_TRUE(agent);
    ::kill(static_cast<pid_t>(*agent), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return !processAlive(*agent); }));

    EXPECT_EQ(readAll(program()), newProgram);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(updaterLog().count(QStringLiteral("updated from")), 1) << updaterLog().toStdString();
    const QString log = savedLog();
    EXPECT_TRUE(log.contains(QStringLiteral("更新程序正在运行")) ||
                log.contains(QStringLiteral("更新程序已启动，等待的更新请求不再下载")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("签名检查未通过")));
    EXPECT_EQ(log.count(QStringLiteral("已启动更新程序")), 1);
}

} // namespace

namespace {

using namespace UpdateTestHelpers;

// The updater changes nothing, and the agent keeps running, when it was handed no verified
// hash, when the new program is not the bytes the agent verified (a file swapped after the
// check), or when the program file is in use by an agent it cannot see (one started with
// another runtime folder, whose lock it does not find).
TEST_F(UpdateEndToEndTest, TheUpdaterRefusesUnverifiedBytesAndAProgramInUseByAnother) {
    const QByteArray newProgram = m_original + "\nnew build\n";
    ASSERT_TRUE(writeAll(m_dir.filePath(QStringLiteral("ZEBPrinter_1.exe")), newProgram));
    const QString fresh = m_dir.filePath(QStringLiteral("ZEBPrinter_1.exe"));
    const struct {
        const char* name;
        std::optional<QByteArray> verified; // the bytes whose hash is handed over
        bool otherRuntimeFolder;            // the agent runs with a runtime folder of its own
        QString refusal;
    } cases[] = {
        {"no hash handed over", std::nullopt, false,
         fresh + QStringLiteral(": no verified SHA-256 of it was handed over")},
        {"swapped after the check", QByteArray("the verified program"), false,
         fresh + QStringLiteral(": not the download the agent verified")},
        {"in use by an agent of another runtime folder", newProgram, true,
         program() + QStringLiteral(": in use by process")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir otherRuntime;
        QProcessEnvironment agentEnv = environment();
        if (c.otherRuntimeFolder)
            agentEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path());
        m_agent.setProgram(program());
        m_agent.setWorkingDirectory(QDir::tempPath());
        m_agent.setProcessEnvironment(agentEnv);
        m_agent.start();
        const QString lockFolder = c.otherRuntimeFolder ? otherRuntime.path() : m_dir.path();
        ASSERT_TRUE(waitUntil(
            [&] { return SingleInstanceLock::recordedHolder(lockFolder) == m_agent.processId(); }));

        QProcess updater;
        startUpdater(updater, c.verified);
        ASSERT_TRUE(waitUntil([&] { return updater.state() == QProcess::NotRunning; }));
        const QString errors = QString::fromUtf8(updater.readAllStandardError());
        EXPECT_EQ(updater.exitCode(), 1);
        EXPECT_TRUE(errors.contains(c.refusal)) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("nothing changed"))) << errors.toStdString();
        EXPECT_EQ(m_agent.state(), QProcess::Running);
        EXPECT_EQ(readAll(program()), m_original);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
        m_agent.kill();
        m_agent.waitForFinished(5000);
    }
}

} // namespace
