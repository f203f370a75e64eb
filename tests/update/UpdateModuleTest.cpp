#include "update/UpdateModule.h"

#include "base/Signing.h"
#include "base/TextCodec.h"
#include "base/WindowMessage.h"
#include "support/LocalHttpServer.h"
#include "support/ModuleFixture.h"
#include "update/UpdateUi.h"
#include "UpdateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class FakeUpdateUi final : public UpdateUi {
public:
    bool askInstall() override {
        ++questions;
        return answer;
    }
    void showReleaseNotes(const QString& text) override { notes.append(text); }

    bool answer = true;
    int questions = 0;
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
    void writeSigned(const QString& name, const QByteArray& bytes) {
        write(name, bytes);
        QString error;
        ASSERT_TRUE(Signing::signFile(path(name), m_keys.privateKeyBase64, &error))
            << error.toStdString();
    }
    // The downloaded pair, signed with the configured key.
    void downloaded() {
        writeSigned(QStringLiteral("Update.exe"), kUpdaterScript);
        writeSigned(QStringLiteral("ZEBPrinter_1.exe"), "new program");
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
    const auto serveSigned = [&](const QString& name, const QByteArray& bytes) {
        m_server.setReply(QStringLiteral("/ZEB_Client/") + name, {200, bytes});
        m_server.setReply(QStringLiteral("/ZEB_Client/") + name + QStringLiteral(".sig"),
                          {200, Signing::sign(bytes, m_keys.privateKeyBase64).toLatin1()});
    };
    m_server.setReply(QStringLiteral("/ZEB_Client/version.txt"),
                      {200, "<Version>\nZEB_Printer=4.153\n</Version>\n"});
    serveSigned(QStringLiteral("ZEBPrinter.exe"), "new program");
    serveSigned(QStringLiteral("Update.exe"), kUpdaterScript);
    status[StatusLine::kStatusPanel] = QStringLiteral("before");

    m_services.dispatcher().dispatch(QStringLiteral("SRV<p><c>14<c>1"));
    ASSERT_TRUE(updaterStarted()) << log().join(u'\n').toStdString();
    EXPECT_EQ(startedWith(), (QStringList{m_dir.path(), QStringLiteral("ZEBPrinter.exe"),
                                          QStringLiteral("ZEBPrinter_1.exe")}));
    EXPECT_EQ(m_messages.numbers, (QList<int>{2019, 2021}));
    EXPECT_EQ(m_ui.questions, 0);
    EXPECT_EQ(status[StatusLine::kStatusPanel], QStringLiteral("正在下载更新..."));
}

// An installed agent (its program folder not writable) still checks and downloads, into its
// data folder, but leaves the installing to the package manager: no question, no updater.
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
    messages.numbers.clear();
    ASSERT_TRUE(module.startCheck(0));
    ASSERT_TRUE(spinUntil([&] { return messages.numbers.contains(2021); }));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("ZEBPrinter_1.exe")));
    EXPECT_FALSE(QDir(folders.program).exists());
    EXPECT_EQ(ui.questions, 0);
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("started.txt")));
    EXPECT_EQ(services.log().lines().count(
                  QStringLiteral("有新版本可以更新，本程序由系统的软件包管理器安装，请用它更新")),
              2);
    EXPECT_EQ(status.last, QStringLiteral("有新版本"));
}

// The downloaded pair is started only when both verify against the configured key.
TEST_F(UpdateModuleTest, TheUpdaterStartsOnlyWhenBothProgramsAreSignedWithTheKey) {
    const QString other = Signing::generateKeyPair().publicKeyBase64;
    const struct {
        const char* name;
        std::function<void()> spoil;
        const char* reasonNames; // a text the logged reason contains
    } cases[] = {
        {"tampered program", [&] { write(QStringLiteral("ZEBPrinter_1.exe"), "evil program"); },
         "ZEBPrinter_1.exe"},
        {"tampered updater",
         [&] { write(QStringLiteral("Update.exe"), kUpdaterScript + "rm -rf ~\n"); }, "Update.exe"},
        {"missing signature", [&] { QFile::remove(path(QStringLiteral("ZEBPrinter_1.exe.sig"))); },
         "ZEBPrinter_1.exe"},
        {"wrong key", [&] { setKey(other); }, "Update.exe"},
        {"no key configured", [&] { setKey(QString()); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_services.log().setText(QString());
        setKey(m_keys.publicKeyBase64);
        downloaded();
        c.spoil();
        m_services.router().route(WindowMessageEvent(2021, 1, 0));
        ASSERT_EQ(log().size(), 1) << log().join(u'\n').toStdString();
        EXPECT_TRUE(log().first().startsWith(QStringLiteral("更新程序未启动, 签名检查未通过 : ")));
        EXPECT_TRUE(log().first().contains(QString::fromLatin1(c.reasonNames)));
    }
    // The same files, signed, do start it.
    setKey(m_keys.publicKeyBase64);
    downloaded();
    m_services.router().route(WindowMessageEvent(2021, 1, 0));
    EXPECT_TRUE(updaterStarted());
    EXPECT_TRUE(logHas(QStringLiteral("已启动更新程序 : ")));
}

TEST_F(UpdateModuleTest, Mode0AsksAfterTheStatusTextAndStartsOnlyOnOk) {
    downloaded();
    m_ui.answer = false;
    m_services.router().route(WindowMessageEvent(2021, 0, 0));
    EXPECT_EQ(m_ui.questions, 1);
    EXPECT_EQ(status[StatusLine::kStatusPanel], QStringLiteral("下载更新完成"));
    EXPECT_TRUE(log().isEmpty()); // declined: nothing started, the files stay
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("ZEBPrinter_1.exe"))));

    m_ui.answer = true;
    m_services.router().route(WindowMessageEvent(2021, 0, 0));
    EXPECT_EQ(m_ui.questions, 2);
    EXPECT_TRUE(updaterStarted());
}

TEST_F(UpdateModuleTest, TheFirstActivationChecksInMode0) {
    m_server.setReply(QStringLiteral("/ZEB_Client/version.txt"),
                      {200, "<Version>\nZEB_Printer=4.152\n</Version>\n"});
    m_services.notifyFirstActivated();
    ASSERT_TRUE(spinUntil([&] { return !m_messages.numbers.isEmpty(); }));
    EXPECT_EQ(m_messages.numbers, QList<int>{2018});
    EXPECT_EQ(status[StatusLine::kStatusPanel], QStringLiteral("是最新版本"));
}

// A second request while a check runs downloads nothing into the same files.
TEST_F(UpdateModuleTest, ASecondRequestWhileACheckRunsLeavesOneLogLine) {
    m_server.setNeverAnswer(true);
    ASSERT_TRUE(m_module.startCheck(0));
    ASSERT_TRUE(spinUntil([&] { return m_server.requestTargets().size() == 1; }));
    m_services.log().setText(QString());
    m_services.dispatcher().dispatch(QStringLiteral("SRV<p><c>14<c>1"));
    QStringList lines = log();
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString(); // the command's two, and one
    EXPECT_EQ(lines.last(), QStringLiteral("更新检查正在进行，本次更新请求不再下载 (模式 1)"));
    EXPECT_TRUE(m_module.checkRunning());
    // Stopping cancels the download under way.
    m_module.shuttingDown();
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

} // namespace
