#include "base/TextCodec.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kBinDir = QStringLiteral(ZEB_BIN_DIR);

struct ProcessRun {
    int exitCode = -1;
    QString output;
};

ProcessRun run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(180'000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// The Debian package as scripts/package makes it, built into a folder of the test's own.
class DebianPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ProcessRun pack =
            run(QStringLiteral("cpack"),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 kBinDir + QStringLiteral("/../CPackConfig.cmake"), QStringLiteral("-B"),
                 m_out.path()});
        ASSERT_EQ(pack.exitCode, 0) << pack.output.toStdString();
        const QStringList debs = QDir(m_out.path()).entryList({QStringLiteral("*.deb")});
        ASSERT_EQ(debs.size(), 1) << pack.output.toStdString();
        m_deb = m_out.filePath(debs.first());
    }

    QTemporaryDir m_out;
    QString m_deb;
};

// lintian finds neither an error nor a warning (the tags it would report then are the
// package's faults: conffiles, copyright, changelog, description, maintainer, manual pages).
TEST_F(DebianPackageTest, LintianReportsNoErrorAndNoWarning) {
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    ASSERT_FALSE(lintian.isEmpty()) << "lintian is installed by scripts/setup";
    const ProcessRun check =
        run(lintian, {QStringLiteral("--tag-display-limit"), QStringLiteral("0"), m_deb});
    static const QRegularExpression tag(QStringLiteral("^[EW]: "),
                                        QRegularExpression::MultilineOption);
    EXPECT_FALSE(check.output.contains(tag)) << check.output.toStdString();
    const ProcessRun contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_deb});
    EXPECT_FALSE(contents.output.contains(QStringLiteral("zeb-sandbox")))
        << "the development sandbox is no part of the package";
}

// Path, size and time of every file below `root`.
QStringList snapshot(const QString& root) {
    QStringList files;
    for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        it.next();
        const QFileInfo info = it.fileInfo();
        files << QDir(root).relativeFilePath(info.filePath()) + u' ' +
                     QString::number(info.size()) + u' ' +
                     QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    files.sort();
    return files;
}

// The unpacked package run (as root, where the tests run as root) with a temporary HOME: its
// files go to the XDG folders under that HOME and nothing below the prefix changes; a command
// 14/1 against a server that offers a signed newer version fetches the version file only, says
// that there is a newer version, and installs nothing.
TEST_F(DebianPackageTest, TheUnpackedAgentWritesNothingBelowItsPrefixAndInstallsNoUpdate) {
    QTemporaryDir root;
    QTemporaryDir home;
    QTemporaryDir served;
    const ProcessRun unpack =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, root.path()});
    ASSERT_EQ(unpack.exitCode, 0) << unpack.output.toStdString();
    const QStringList before = snapshot(root.path());

    QProcess sandbox;
    QStringList lines;
    QByteArray pending;
    QObject::connect(&sandbox, &QProcess::readyReadStandardOutput, [&] {
        pending += sandbox.readAllStandardOutput();
        for (qsizetype eol; (eol = pending.indexOf('\n')) >= 0; pending.remove(0, eol + 1))
            lines << QString::fromUtf8(pending.left(eol));
    });
    sandbox.start(kBinDir + QStringLiteral("/zeb-sandbox"),
                  {QStringLiteral("--publish-update"), QStringLiteral("--http-port"),
                   QStringLiteral("0"), QStringLiteral("--im-port"), QStringLiteral("0"),
                   QStringLiteral("--printer-port"), QStringLiteral("0"),
                   QStringLiteral("--printed"), served.path(), QStringLiteral("--update-dir"),
                   served.filePath(QStringLiteral("update")), QStringLiteral("--no-demo")});
    static const QRegularExpression ports(QStringLiteral("^listening http (\\d+) im (\\d+)"));
    static const QRegularExpression key(
        QStringLiteral("^update: ZEB_Printer=4.153 signed with (\\S+)"));
    QString http;
    QString publicKey;
    ASSERT_TRUE(spinEventLoopUntil(
        [&] {
            for (const QString& line : lines) {
                if (const auto m = ports.match(line); m.hasMatch())
                    http = m.captured(1);
                if (const auto m = key.match(line); m.hasMatch())
                    publicKey = m.captured(1);
            }
            return !http.isEmpty() && !publicKey.isEmpty();
        },
        20'000))
        << lines.join(u'\n').toStdString();

    const QString configFolder = home.filePath(QStringLiteral(".config/zebprinter"));
    ASSERT_TRUE(QDir().mkpath(configFolder));
    QFile config(configFolder + QStringLiteral("/config.ini"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(Text::unicodeToAnsi(
        QStringLiteral("PrinterID=PKG01\r\nPrinterInfoURL=http://127.0.0.1:%1\r\n"
                       "UpdateURL=http://127.0.0.1:%1\r\nUpdatePublicKey=%2\r\n")
            .arg(http, publicKey)));
    config.close();

    QProcess agent;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    agent.setProcessEnvironment(env);
    agent.setWorkingDirectory(home.path());
    agent.setProcessChannelMode(QProcess::MergedChannels);
    agent.start(root.filePath(QStringLiteral("usr/bin/zebprinter")), QStringList());
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return lines.contains(QStringLiteral("im: <- MyWebSocket_Login<p>PKG01<p>Single")); },
        30'000))
        << lines.join(u'\n').toStdString();
    // The check of the start-up may still run when the login is through, and a remote update
    // asked for meanwhile is refused ("更新检查正在进行…"): asked again until its check starts.
    const QString versionGet = QStringLiteral("http: GET /ZEB_Client/version.txt");
    for (int asked = 0; asked < 100 && lines.count(versionGet) < 2; ++asked) {
        sandbox.write("<c>14<c>1\n");
        (void)spinEventLoopUntil([&] { return lines.count(versionGet) >= 2; }, 300);
    }
    ASSERT_GE(lines.count(versionGet), 2) << lines.join(u'\n').toStdString();
    (void)spinEventLoopUntil([] { return false; },
                             1000); // the reaction to 2021 comes after the GET
    ::kill(static_cast<pid_t>(agent.processId()), SIGTERM);
    ASSERT_TRUE(agent.waitForFinished(20'000));
    EXPECT_EQ(agent.exitCode(), 0) << agent.readAll().toStdString();
    sandbox.kill();
    sandbox.waitForFinished(5000);

    EXPECT_EQ(snapshot(root.path()), before) << "something was written below the prefix";
    for (const QString& line : lines)
        EXPECT_FALSE(line.startsWith(QStringLiteral("http: GET /ZEB_Client/")) &&
                     line != versionGet)
            << line.toStdString();
    QString runtimeLog;
    const QDir runtime(home.filePath(QStringLiteral(".local/state/zebprinter/runtimeinfo")));
    for (const QString& name : runtime.entryList(QDir::Files)) {
        QFile file(runtime.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        runtimeLog += Text::ansiToUnicode(file.readAll());
    }
    EXPECT_EQ(runtimeLog.count(QStringLiteral(
                  "有新版本 4.153 可以更新，本程序由系统的软件包管理器安装，请用它更新")),
              2)
        << runtimeLog.toStdString();
    EXPECT_TRUE(
        QFile::exists(home.filePath(QStringLiteral(".local/share/zebprinter/dingdong.wav"))));
}

} // namespace
