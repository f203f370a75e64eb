#include "base/AppDefaults.h"
#include "base/TextCodec.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/EventLoop.h"
#include "support/ProcessThreads.h"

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

// The Debian package as scripts/package makes it: the one CTest built for this run (named by
// ZEB_TEST_DEB, read only), else one built into a folder of the test's own.
class DebianPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_deb = qEnvironmentVariable("ZEB_TEST_DEB");
        if (!m_deb.isEmpty()) {
            ASSERT_TRUE(QFileInfo(m_deb).isFile()) << m_deb.toStdString();
            return;
        }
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

    // Declared before the process: its end may still read into them.
    QStringList lines;
    QByteArray pending;
    QProcess sandbox;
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
    // A request while the start-up check still runs waits for it.
    sandbox.write("<c>14<c>1\n");
    const QString versionGet = QStringLiteral("http: GET /ZEB_Client/version.txt");
    ASSERT_TRUE(spinEventLoopUntil([&] { return lines.count(versionGet) >= 2; }, 30'000))
        << lines.join(u'\n').toStdString();
    // The check posts its reaction before its thread ends; the close comes after it.
    ASSERT_TRUE(spinEventLoopUntil(
        [&] { return !hasThreadNamed(agent.processId(), "TZEB_Update"); }, 30'000));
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

// The desktop entries below `root`/etc/xdg/autostart: each one's TryExec value ("" without
// one), by file name.
QMap<QString, QString> autostartTryExec(const QString& root) {
    QMap<QString, QString> entries;
    const QDir folder(root + QStringLiteral("/etc/xdg/autostart"));
    for (const QString& name : folder.entryList({QStringLiteral("*.desktop")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        entries[name] = QString();
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("TryExec="))
                entries[name] = QString::fromUtf8(line.mid(8)).trimmed();
    }
    return entries;
}

// Installed into a scratch root and removed again, the package leaves its autostart entry (a
// conffile) but the entry names the program as its TryExec, which went with the package: the
// desktop skips it at every login instead of starting a missing program. A purge takes the
// entry too.
TEST_F(DebianPackageTest, ARemovedPackageLeavesNoAutostartEntryThatStartsAnything) {
    QTemporaryDir root;
    for (const char* folder : {"var/lib/dpkg/info", "var/lib/dpkg/updates"})
        ASSERT_TRUE(QDir().mkpath(root.filePath(QString::fromLatin1(folder))));
    QFile status(root.filePath(QStringLiteral("var/lib/dpkg/status")));
    ASSERT_TRUE(status.open(QIODevice::WriteOnly));
    status.close();
    // The scratch root has no libraries: the package's dependencies are not asked for.
    const auto dpkg = [&](const QStringList& action) {
        return run(QStringLiteral("dpkg"), QStringList{QStringLiteral("--root=") + root.path(),
                                                       QStringLiteral("--log=/dev/null"),
                                                       QStringLiteral("--force-not-root"),
                                                       QStringLiteral("--force-script-chrootless"),
                                                       QStringLiteral("--force-depends")} +
                                               action);
    };
    const ProcessRun install = dpkg({QStringLiteral("-i"), m_deb});
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    EXPECT_EQ(autostartTryExec(root.path()),
              (QMap<QString, QString>{
                  {QStringLiteral("zebprinter.desktop"), QStringLiteral("zebprinter")}}));
    ASSERT_TRUE(QFileInfo(root.filePath(QStringLiteral("usr/bin/zebprinter"))).isExecutable());

    const ProcessRun remove = dpkg({QStringLiteral("-r"), QStringLiteral("zebprinter")});
    ASSERT_EQ(remove.exitCode, 0) << remove.output.toStdString();
    const QMap<QString, QString> left = autostartTryExec(root.path());
    EXPECT_EQ(left.keys(), QStringList{QStringLiteral("zebprinter.desktop")}) << "a conffile";
    for (const QString& tryExec : left) {
        EXPECT_FALSE(tryExec.isEmpty()) << "an entry without TryExec starts whatever it names";
        for (const char* bin : {"usr/bin/", "usr/local/bin/", "bin/"})
            EXPECT_FALSE(QFile::exists(root.filePath(QString::fromLatin1(bin) + tryExec)));
    }

    const ProcessRun purge = dpkg({QStringLiteral("-P"), QStringLiteral("zebprinter")});
    ASSERT_EQ(purge.exitCode, 0) << purge.output.toStdString();
    EXPECT_TRUE(autostartTryExec(root.path()).isEmpty());
}

// The version has one source, the project's VERSION, that the program reports: the package is
// named by it and the changelog's latest entry must be of it.
TEST_F(DebianPackageTest, ThePackageTheChangelogAndTheProgramNameOneVersion) {
    const QString version = AppDefaults::kVersion;
    ASSERT_FALSE(version.isEmpty());
    QFile changelog(QStringLiteral(ZEB_SOURCE_DIR "/packaging/changelog"));
    ASSERT_TRUE(changelog.open(QIODevice::ReadOnly));
    static const QRegularExpression firstLine(QStringLiteral("^zebprinter \\(([^)]+)\\) "));
    const auto entry = firstLine.match(QString::fromUtf8(changelog.readLine()));
    ASSERT_TRUE(entry.hasMatch());
    const struct {
        const char* source;
        QString found;
    } sources[] = {
        {"packaging/changelog", entry.captured(1)},
        {"the package's control file",
         run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Version")})
             .output.trimmed()},
        {"zebprinter --version",
         run(kBinDir + QStringLiteral("/zebprinter"), {QStringLiteral("--version")})
             .output.trimmed()
             .remove(QStringLiteral("zebprinter "))},
    };
    for (const auto& s : sources)
        EXPECT_EQ(s.found, version) << s.source;
}

} // namespace
