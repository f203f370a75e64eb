#include "update/UpdateModule.h"

#include "base/Signing.h"
#include "base/TextCodec.h"
#include "base/WindowMessage.h"
#include "support/LocalHttpServer.h"
#include "support/ModuleFixture.h"
#include "update/UpdateUi.h"
#include "UpdateTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class FakeUpdateUi final : public UpdateUi {
public:
    bool askInstall() override {
        ++questions;
        if (whileAsking)
            whileAsking();
        return answer;
    }
    void showReleaseNotes(const QString& text) override { notes.append(text); }

    bool answer = true;
    int questions = 0;
    std::function<void()> whileAsking; // what arrives while the question is open
    QStringList notes;
};

// The stand-in updater: records its working folder and arguments, one per line.
const QByteArray kUpdaterScript =
    "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > started.tmp && mv started.tmp started.txt\n";

class UpdateModuleTest : public ModuleFixture {
protected:
    UpdateModuleTest() {
        AgentConfig config;
        config.UpdateURL = m_server.baseUrl();
        config.UpdatePublicKey = m_keys.publicKeyBase64;
        m_services.setConfig(config);
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // `bytes` served as `name` with the signature of `signedBytes` as `signedAs` (of 4.153
    // unless named), made with the fixture's key.
    void serveSigned(const QString& name, const QByteArray& bytes, Signing::Identity signedAs = {},
                     const QByteArray& signedBytes = {}) {
        if (signedAs.name.isEmpty())
            signedAs = {name, QStringLiteral("4.153")};
        const QByteArray hashed = signedBytes.isNull() ? bytes : signedBytes;
        const QByteArray digest =
            QCryptographicHash::hash(hashed, QCryptographicHash::Sha256).toHex();
        m_server.setReply(QStringLiteral("/ZEB_Client/") + name, {200, bytes});
        m_server.setReply(
            QStringLiteral("/ZEB_Client/") + name + QStringLiteral(".sig"),
            {200, Signing::sign(Signing::statement(signedAs, digest), m_keys.privateKeyBase64)
                      .toLatin1()});
    }
    // The server offers 4.153: the program and the updater, signed as what they are.
    void serveUpdate() {
        m_server.setReply(QStringLiteral("/ZEB_Client/version.txt"),
                          {200, "<Version>\nZEB_Printer= 4.153 \n</Version>\n"});
        serveSigned(QStringLiteral("ZEBPrinter.exe"), "new program");
        serveSigned(QStringLiteral("Update.exe"), kUpdaterScript);
        m_server.setReply(QStringLiteral("/ZEB_Client/NewPrinterFunction.txt"), {200, "notes"});
    }
    // One whole check in `mode` and the reaction to its messages.
    void checkAndReact(int mode) {
        // The stand-in updater of an earlier check has ended: while it runs a check is refused.
        ASSERT_TRUE(spinUntil([&] { return !m_module.updaterRunning(); }));
        m_messages.numbers.clear();
        ASSERT_TRUE(m_module.startCheck(mode));
        ASSERT_TRUE(spinUntil([&] {
            return !m_module.checkRunning() && !m_messages.numbers.isEmpty() &&
                   m_messages.numbers.last() != 2019;
        }));
        QCoreApplication::processEvents();
    }
    bool updaterStarted() {
        return spinUntil([&] { return QFile::exists(path(QStringLiteral("started.txt"))); });
    }
    QStringList startedWith() const {
        QFile file(path(QStringLiteral("started.txt")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    void setKey(const QString& key) {
        AgentConfig config = m_services.config();
        config.UpdatePublicKey = key;
        m_services.setConfig(config);
    }
    bool logHas(const QString& part) const {
        const QStringList lines = log();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.contains(part); });
    }

    LocalHttpServer m_server;
    Signing::KeyPair m_keys = Signing::generateKeyPair();
    FakeUpdateUi m_ui;
    UpdateModule m_module{m_services, m_ui};
    PostedMessages m_messages{
        [this](const WindowMessageEvent& e) { m_services.router().route(e); }};
};

TEST_F(UpdateModuleTest, TheCheckersReportsSetTheStatusPanel) {
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {2017, "下载 ZEBPrinter 失败"},
        {2018, "是最新版本"},
        {2019, "正在下载更新..."},
        {2020, "下载更新程序失败"},
    };
    for (const auto& c : cases) {
        m_services.router().route(WindowMessageEvent(c.number, 0, 0));
        EXPECT_EQ(status[StatusLine::kStatusPanel], QString::fromUtf8(c.text)) << c.number;
    }
    // Numbers without a status text leave the panel as it is (2021 in a mode that is neither).
    for (int silent : {1923, 2015, 2021, 2023, 2024, 2048, 0}) {
        m_services.router().route(WindowMessageEvent(silent, 2, 0));
        EXPECT_EQ(status[StatusLine::kStatusPanel], QStringLiteral("下载更新程序失败")) << silent;
    }
}

// The whole remote update: command 14 with sub-command 1 checks, downloads and starts the
// updater in the program folder with its two arguments, without a question.
TEST_F(UpdateModuleTest, Command14SubCommand1InstallsANewerVersionWithoutAsking) {
    serveUpdate();
    status[StatusLine::kStatusPanel] = QStringLiteral("before");

    m_services.dispatcher().dispatch(QStringLiteral("SRV<p><c>14<c>1"));
    ASSERT_TRUE(updaterStarted()) << log().join(u'\n').toStdString();
    EXPECT_EQ(startedWith(), (QStringList{m_dir.path(), QStringLiteral("ZEBPrinter.exe"),
                                          QStringLiteral("ZEBPrinter_1.exe")}));
    EXPECT_EQ(m_messages.numbers, (QList<int>{2019, 2021}));
    EXPECT_EQ(m_ui.questions, 0);
    EXPECT_EQ(status[StatusLine::kStatusPanel], QStringLiteral("正在下载更新..."));
}

// An installed agent fetches the version file only (into its data folder) and says that there
// is a newer version: no program download, no question, no updater.
TEST(UpdateModuleInstalled, AnInstalledAgentLeavesTheUpdateToThePackageManager) {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data/"));
    ASSERT_TRUE(QDir().mkpath(data));
    AppFolders folders{dir.filePath(QStringLiteral("usr/bin/")),
                       dir.filePath(QStringLiteral("cfg/")), dir.filePath(QStringLiteral("state/")),
                       data, false};
    ManualClock clock{QDateTime(QDate(2019, 10, 26), QTime(8, 5, 9))};
    FakeWebSocketClient client;
    struct : StatusLine {
        void setStatusText(int, const QString& text) override { last = text; }
        QString last;
    } status;
    SessionServices services(folders, client, clock, status);
    LocalHttpServer server;
    server.setReply(QStringLiteral("/ZEB_Client/version.txt"),
                    {200, "<Version>\nZEB_Printer=4.153\n</Version>\n"});
    server.setReply(QStringLiteral("/ZEB_Client/ZEBPrinter.exe"), {200, "new program"});
    server.setReply(QStringLiteral("/ZEB_Client/Update.exe"), {200, kUpdaterScript});
    AgentConfig config;
    config.UpdateURL = server.baseUrl();
    services.setConfig(config);
    FakeUpdateUi ui;
    UpdateModule module(services, ui);
    PostedMessages messages{[&](const WindowMessageEvent& e) { services.router().route(e); }};

    // Command 14 / 1 (install at once), then the start-up check's mode 0 (ask first).
    services.dispatcher().dispatch(QStringLiteral("SRV<p><c>14<c>1"));
    ASSERT_TRUE(spinUntil([&] { return messages.numbers.contains(2021); }));
    ASSERT_TRUE(spinUntil([&] { return !module.checkRunning(); }));
    ASSERT_TRUE(module.startCheck(0));
    ASSERT_TRUE(spinUntil([&] { return messages.numbers.count(2021) == 2; }));
    EXPECT_EQ(messages.numbers, (QList<int>{2021, 2021})); // no 2019: nothing is downloaded
    EXPECT_EQ(server.requestTargets(), (QStringList{QStringLiteral("/ZEB_Client/version.txt"),
                                                    QStringLiteral("/ZEB_Client/version.txt")}));
    EXPECT_TRUE(QDir(data).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QDir(folders.program).exists());
    EXPECT_EQ(ui.questions, 0);
    EXPECT_EQ(services.log().lines().count(QStringLiteral(
                  "有新版本 4.153 可以更新，本程序由系统的软件包管理器安装，请用它更新")),
              2);
    EXPECT_EQ(status.last, QStringLiteral("有新版本"));
}

// The downloaded pair is checked on the worker, before anyone is asked: only a pair signed as
// what it is, of the version offered, with the configured key, is offered or started. Each
// refusal is one log line and no question, in either mode.
TEST_F(UpdateModuleTest, OnlyAPairSignedAsTheOfferedVersionIsOfferedOrStarted) {
    const QString other = Signing::generateKeyPair().publicKeyBase64;
    const struct {
        const char* name;
        std::function<void()> spoil;
        const char* reason; // a text the logged reason contains
    } cases[] = {
        {"tampered program",
         [&] { serveSigned(QStringLiteral("ZEBPrinter.exe"), "evil program", {}, "new program"); },
         "ZEBPrinter_1.exe: 签名与这个文件 (ZEBPrinter.exe 版本 4.153) 不符"},
        {"tampered updater",
         [&] {
             serveSigned(QStringLiteral("Update.exe"), kUpdaterScript + "rm -rf ~\n", {},
                         kUpdaterScript);
         },
         "Update.exe: 签名与这个文件 (Update.exe 版本"},
        {"the signed updater served as the program",
         [&] {
             serveSigned(QStringLiteral("ZEBPrinter.exe"), kUpdaterScript,
                         {QStringLiteral("Update.exe"), QStringLiteral("4.153")});
         },
         "ZEBPrinter_1.exe: 签名与这个文件 (ZEBPrinter.exe 版本"},
        {"an older signed build offered as 4.153",
         [&] {
             serveSigned(QStringLiteral("ZEBPrinter.exe"), "old program",
                         {QStringLiteral("ZEBPrinter.exe"), QStringLiteral("4.150")});
         },
         "(ZEBPrinter.exe 版本 4.153) 不符"},
        {"missing signature",
         [&] {
             m_server.setReply(QStringLiteral("/ZEB_Client/ZEBPrinter.exe.sig"), {404, "no"});
         },
         "ZEBPrinter_1.exe.sig"},
        {"wrong key", [&] { setKey(other); }, "Update.exe"},
        {"no key configured", [&] { setKey(QString()); }, "没有设置 UpdatePublicKey"},
    };
    for (int mode : {0, 1}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(mode);
            m_services.log().setText(QString());
            setKey(m_keys.publicKeyBase64);
            serveUpdate();
            c.spoil();
            checkAndReact(mode);
            ASSERT_EQ(log().size(), 1) << log().join(u'\n').toStdString();
            EXPECT_TRUE(
                log().first().startsWith(QStringLiteral("更新程序未启动, 签名检查未通过 : ")));
            EXPECT_TRUE(log().first().contains(QString::fromUtf8(c.reason)))
                << log().first().toStdString();
            EXPECT_EQ(m_ui.questions, 0);
            EXPECT_FALSE(QFile::exists(path(QStringLiteral("NewPrinterFunction.txt"))));
        }
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("started.txt"))));
    // The same server, signed right, does start it.
    setKey(m_keys.publicKeyBase64);
    serveUpdate();
    checkAndReact(1);
    EXPECT_TRUE(updaterStarted());
    EXPECT_TRUE(logHas(QStringLiteral("已启动更新程序 : ")));
}

// A link planted at any name a check writes in the folder (a download, its signature, the
// release notes or their version file) stops the check before anything is fetched, with a line
// that names the link; the file it leads to keeps its bytes.
TEST_F(UpdateModuleTest, ALinkAtADownloadNameStopsTheCheckWithALineNamingIt) {
    serveUpdate();
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("bashrc"));
    QFile outside(target);
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("kept");
    outside.close();
    for (const char* name :
         {"downloadversion.ini", "ZEBPrinter_1.exe", "ZEBPrinter_1.exe.sig", "Update.exe",
          "Update.exe.sig", "NewPrinterFunction.txt", "NewPrinterFunction.version"}) {
        SCOPED_TRACE(name);
        const QString link = path(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::link(target, link));
        EXPECT_FALSE(m_module.startCheck(1));
        EXPECT_FALSE(m_module.checkRunning());
        EXPECT_TRUE(
            logHas(QStringLiteral("更新检查没有进行 : ") + link + QStringLiteral(": 是符号链接")))
            << log().join(u'\n').toStdString();
        ASSERT_TRUE(QFile::remove(link));
    }
    EXPECT_EQ(m_server.requestTargets(), QStringList());
    ASSERT_TRUE(outside.open(QIODevice::ReadOnly));
    EXPECT_EQ(outside.readAll(), "kept");
}

TEST_F(UpdateModuleTest, Mode0AsksAfterTheStatusTextAndStartsOnlyOnOk) {
    serveUpdate();
    m_ui.answer = false;
    checkAndReact(0);
    EXPECT_EQ(m_ui.questions, 1);
    EXPECT_EQ(status[StatusLine::kStatusPanel], QStringLiteral("下载更新完成"));
    EXPECT_TRUE(log().isEmpty()); // declined: nothing started, the files stay
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("ZEBPrinter_1.exe"))));

    // A remote update ordered while the question is open would download over the files the
    // question is about: it waits, and goes with one line once the answer started the updater.
    m_ui.answer = true;
    bool startedAtOnce = true;
    m_ui.whileAsking = [&] { startedAtOnce = m_module.startCheck(1); };
    checkAndReact(0);
    m_ui.whileAsking = nullptr;
    EXPECT_FALSE(startedAtOnce);
    EXPECT_EQ(log(), (QStringList{
                         QStringLiteral("更新检查正在进行，本次更新请求在它结束后进行 (模式 1)"),
                         QStringLiteral("已启动更新程序 : ") + m_dir.path() +
                             QStringLiteral("/Update.exe"),
                         QStringLiteral("更新程序已启动，等待的更新请求不再下载 (模式 1)"),
                     }));
    EXPECT_FALSE(m_module.checkRunning());
    EXPECT_EQ(m_ui.questions, 2);
    EXPECT_TRUE(updaterStarted());
    // A 2021 that no check posted starts nothing.
    m_services.log().setText(QString());
    QFile::remove(path(QStringLiteral("started.txt")));
    m_services.router().route(WindowMessageEvent(2021, 1, 0));
    EXPECT_EQ(log(),
              QStringList{QStringLiteral("更新程序未启动, 签名检查未通过 : 没有检查过的下载")});
}

TEST_F(UpdateModuleTest, TheFirstActivationChecksInMode0) {
    m_server.setReply(QStringLiteral("/ZEB_Client/version.txt"),
                      {200, "<Version>\nZEB_Printer=4.152\n</Version>\n"});
    m_services.notifyFirstActivated();
    ASSERT_TRUE(spinUntil([&] { return !m_messages.numbers.isEmpty(); }));
    EXPECT_EQ(m_messages.numbers, QList<int>{2018});
    EXPECT_EQ(status[StatusLine::kStatusPanel], QStringLiteral("是最新版本"));
}

// Checks run one at a time. A remote update ordered while the start-up check runs waits and
// runs when that check has ended (its question declined), or goes with one line when the
// first check started the updater; further requests while one waits are dropped with a line.
TEST_F(UpdateModuleTest, ARequestWhileACheckRunsWaitsForItsEndAndOnlyOneWaits) {
    const QStringList oneCheck{
        QStringLiteral("/ZEB_Client/version.txt"),
        QStringLiteral("/ZEB_Client/ZEBPrinter.exe"),
        QStringLiteral("/ZEB_Client/ZEBPrinter.exe.sig"),
        QStringLiteral("/ZEB_Client/Update.exe"),
        QStringLiteral("/ZEB_Client/Update.exe.sig"),
        QStringLiteral("/ZEB_Client/NewPrinterFunction.txt"),
    };
    const QString waits = QStringLiteral("更新检查正在进行，本次更新请求在它结束后进行 (模式 1)");
    const QString dropped = QStringLiteral("更新检查正在进行，本次更新请求不再下载 (模式 1)");
    const struct {
        const char* name;
        bool install; // the answer to the start-up check's question
        QStringList requests;
        QString lastLine;
    } cases[] = {
        {"declined: the waiting request runs after it", false, oneCheck + oneCheck,
         QStringLiteral("已启动更新程序 : ") + m_dir.path() + QStringLiteral("/Update.exe")},
        {"installed: the waiting request goes", true, oneCheck,
         QStringLiteral("更新程序已启动，等待的更新请求不再下载 (模式 1)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_services.log().setText(QString());
        QFile::remove(path(QStringLiteral("started.txt")));
        const qsizetype before = m_server.requestTargets().size();
        const int questions = m_ui.questions;
        m_ui.answer = c.install;
        serveUpdate();
        ASSERT_TRUE(spinUntil([&] { return !m_module.updaterRunning(); }));
        m_server.setHeld(true);
        ASSERT_TRUE(m_module.startCheck(0));
        ASSERT_TRUE(spinUntil([&] { return m_server.requestTargets().size() == before + 1; }));
        for (int i = 0; i < 3; ++i)
            m_services.dispatcher().dispatch(QStringLiteral("SRV<p><c>14<c>1"));
        EXPECT_EQ(log().count(waits), 1) << log().join(u'\n').toStdString();
        EXPECT_EQ(log().count(dropped), 2);
        EXPECT_TRUE(m_module.checkRunning());
        m_server.setHeld(false);
        ASSERT_TRUE(spinUntil([&] {
            return !m_module.checkRunning() && log().contains(c.lastLine);
        })) << log().join(u'\n').toStdString();
        EXPECT_EQ(m_server.requestTargets().mid(before), c.requests);
        EXPECT_EQ(m_ui.questions - questions, 1);
        EXPECT_TRUE(updaterStarted());
        const QStringList lines = log();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const QString& line) {
                                    return line.startsWith(QStringLiteral("已启动更新程序 : "));
                                }),
                  1);
    }
}

// Files replaced while the mode-0 question is open (as a program with write access to the
// folder could): neither is started, and the line names the file. Update.exe is hashed through
// the very descriptor that would start it.
TEST_F(UpdateModuleTest, AFileSwappedWhileTheQuestionIsOpenIsRefusedNamingIt) {
    const QByteArray swapped = "#!/bin/sh\ntouch started.txt\n";
    for (const QString& name : {QStringLiteral("ZEBPrinter_1.exe"), QStringLiteral("Update.exe")}) {
        SCOPED_TRACE(name.toStdString());
        m_services.log().setText(QString());
        serveUpdate();
        m_ui.whileAsking = [&] {
            write(name + QStringLiteral(".tmp"), swapped);
            ASSERT_TRUE(QFile::rename(path(name + QStringLiteral(".tmp")), path(name)) ||
                        (QFile::remove(path(name)) &&
                         QFile::rename(path(name + QStringLiteral(".tmp")), path(name))));
        };
        checkAndReact(0);
        m_ui.whileAsking = nullptr;
        EXPECT_EQ(log(), QStringList{QStringLiteral("更新程序未启动, 下载的文件在检查后被更换 : ") +
                                     path(name)});
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("started.txt"))));
    }
}

// One update at a time: while the updater a check started runs, a request is refused with a
// line and downloads nothing (the updater works on those files); once it ended, one runs.
TEST_F(UpdateModuleTest, ARequestWhileTheUpdaterRunsIsRefused) {
    // The stand-in updater runs until the file "release" appears (at most 30 s); the guard
    // makes it however the test ends.
    struct Release {
        QString file;
        ~Release() { QFile(file).open(QIODevice::WriteOnly); }
    };
    serveSigned(QStringLiteral("Update.exe"),
                kUpdaterScript +
                    "i=0; while [ ! -e release ] && [ $i -lt 3000 ]; do i=$((i+1)); sleep 0.01; "
                    "done\n");
    m_server.setReply(QStringLiteral("/ZEB_Client/version.txt"),
                      {200, "<Version>\nZEB_Printer=4.153\n</Version>\n"});
    serveSigned(QStringLiteral("ZEBPrinter.exe"), "new program");
    {
        const Release release{path(QStringLiteral("release"))};
        checkAndReact(1);
        ASSERT_TRUE(updaterStarted()) << log().join(u'\n').toStdString();
        ASSERT_TRUE(m_module.updaterRunning());
        const qsizetype requests = m_server.requestTargets().size();
        m_services.log().setText(QString());
        m_services.dispatcher().dispatch(QStringLiteral("SRV<p><c>14<c>1"));
        EXPECT_FALSE(m_module.checkRunning());
        EXPECT_EQ(m_server.requestTargets().size(), requests);
        const QStringList lines = log();
        EXPECT_EQ(std::count_if(
                      lines.begin(), lines.end(),
                      [](const QString& line) {
                          return line.startsWith(QStringLiteral("更新程序正在运行 (进程 ")) &&
                                 line.endsWith(QStringLiteral("，本次更新请求不再下载 (模式 1)"));
                      }),
                  1)
            << lines.join(u'\n').toStdString();
    }
    ASSERT_TRUE(spinUntil([&] { return !m_module.updaterRunning(); }));
    EXPECT_TRUE(m_module.startCheck(1));
}

// A request that finds a check running past the stall bound (a server that answers too slowly
// to fail but holds the check for its whole time-out) ends it at once and runs after it.
TEST_F(UpdateModuleTest, ARequestEndsACheckThatRunsPastTheStallBound) {
    m_module.setStallBoundMs(0);
    m_server.setHeld(true);
    ASSERT_TRUE(m_module.startCheck(0));
    ASSERT_TRUE(spinUntil([&] { return m_server.requestTargets().size() == 1; }));
    EXPECT_FALSE(m_module.startCheck(1));
    // The held request is given up: the check ends without its answer, and the waiting one
    // starts (its request waits behind the held one).
    ASSERT_TRUE(spinUntil([&] { return m_messages.numbers.contains(2023); }))
        << log().join(u'\n').toStdString();
    EXPECT_EQ(log(), (QStringList{
                         QStringLiteral("更新检查已超过 0 秒仍未结束，本次更新请求结束它 (模式 1)"),
                         QStringLiteral("更新检查正在进行，本次更新请求在它结束后进行 (模式 1)"),
                     }));
    ASSERT_TRUE(spinUntil([&] { return m_module.checkRunning(); }));
    m_server.setHeld(false);
    ASSERT_TRUE(spinUntil([&] { return !m_module.checkRunning(); }));
    EXPECT_EQ(m_server.requestTargets(), QStringList(2, QStringLiteral("/ZEB_Client/version.txt")));
    EXPECT_EQ(m_messages.numbers, (QList<int>{2023, 2023}));
}

// The closing stops a check under way and the request that waits for it.
TEST_F(UpdateModuleTest, TheClosingStopsTheCheckAndTheWaitingRequest) {
    m_server.setHeld(true);
    ASSERT_TRUE(m_module.startCheck(0));
    ASSERT_TRUE(spinUntil([&] { return m_server.requestTargets().size() == 1; }));
    EXPECT_FALSE(m_module.startCheck(1));
    m_module.shuttingDown();
    EXPECT_FALSE(m_module.checkRunning());
    m_server.setHeld(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_module.checkRunning());
    EXPECT_EQ(m_server.requestTargets().size(), 1);
}

// The notes of the last update, in the encoding their byte-order mark names, shown once.
TEST_F(UpdateModuleTest, TheReleaseNotesAreShownOnceAtTheFirstShowingAndDeleted) {
    const QString notes = QStringLiteral("新功能：\r\n1. 自动更新");
    const struct {
        const char* name;
        TextEncoding encoding;
    } cases[] = {
        {"GBK", TextEncoding::Ansi},
        {"UTF-8", TextEncoding::Utf8Bom},
        {"UTF-16LE", TextEncoding::Utf16Le},
        {"UTF-16BE", TextEncoding::Utf16Be},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_ui.notes.clear();
        write(QStringLiteral("NewPrinterFunction.txt"), Text::encodeText(notes, c.encoding));
        m_services.notifyFirstShown();
        EXPECT_EQ(m_ui.notes, QStringList{notes});
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("NewPrinterFunction.txt"))));
        m_services.notifyFirstShown(); // nothing left to show
        EXPECT_EQ(m_ui.notes.size(), 1);
    }
    EXPECT_TRUE(log().isEmpty());
}

// Notes that name their version are shown only by that version: a newer version's wait (the
// update was declined, or rolled back), an older version's go unseen.
TEST_F(UpdateModuleTest, ReleaseNotesAreShownOnlyByTheVersionTheyBelongTo) {
    const struct {
        const char* version;
        bool shown;
        bool kept;
    } cases[] = {
        {"4.152", true, false},
        {"4.1520", true, false},
        {"4.153", false, true},
        {"4.151", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        m_ui.notes.clear();
        write(QStringLiteral("NewPrinterFunction.txt"), "\xEF\xBB\xBFnotes");
        write(QStringLiteral("NewPrinterFunction.version"), QByteArray(c.version) + '\n');
        m_services.notifyFirstShown();
        EXPECT_EQ(m_ui.notes.size(), c.shown ? 1 : 0);
        EXPECT_EQ(QFile::exists(path(QStringLiteral("NewPrinterFunction.txt"))), c.kept);
        EXPECT_EQ(QFile::exists(path(QStringLiteral("NewPrinterFunction.version"))), c.kept);
    }
    // A check writes the version beside the notes it fetched.
    serveUpdate();
    m_ui.answer = false;
    checkAndReact(0);
    EXPECT_EQ(QFile(path(QStringLiteral("NewPrinterFunction.version"))).size(), 6); // "4.153\n"
    m_ui.notes.clear();
    m_services.notifyFirstShown();
    EXPECT_TRUE(m_ui.notes.isEmpty());
}

} // namespace
