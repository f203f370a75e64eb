/*
 * Feeds command frames to a NotifyModule and checks what comes out: popups, chime, speech, the
 * download of a speech installer and confirm pushes. Fakes of the UI, the voice and the chime
 * player record their calls and give preset answers, while HTTP and WebSocket servers on this
 * machine play the remote side. Commands take effect inside the dispatch call; downloads and
 * pushes end later, so those tests spin the event loop. The end of a download comes back as a
 * posted window message, which needs a MessageSink alive to be routed to the module. Log, fakes
 * and confirm items live as long as the fixture, so tests that loop over cases reset or count on
 * from what earlier cases left.
 */
#include "notify/NotifyModule.h"

#include "base/LwsWebSocketClient.h"
#include "base/Signing.h"
#include "base/WindowMessage.h"
#include "notify/ChimeFile.h"
#include "notify/ChimePlayer.h"
#include "notify/NotifyUi.h"
#include "notify/Voice.h"
#include "support/LocalHttpServer.h"
#include "support/LocalImServer.h"
#include "support/ModuleFixture.h"
#include "support/TcpSink.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <utility>

namespace {

// Answers at once instead of opening windows. By default the speech setup is declined and a push
// is confirmed, so a test sets only the answer it wants changed.
class FakeUi final : public NotifyUi {
public:
    bool askVoiceSetup() override {
        ++voiceSetupQuestions;
        // The exchange empties the member before the callback runs, so a question asked from
        // inside the callback does not start it again. A test that needs it twice must set it
        // twice.
        if (whileAskingVoiceSetup)
            std::exchange(whileAskingVoiceSetup, nullptr)();
        // Read after the callback, so the answer is the one that holds when the question closes.
        return acceptVoiceSetup;
    }
    bool askPushConfirmation(const QString& text) override {
        confirmations << text;
        return acceptPush;
    }
    void showPushFailed() override { ++pushFailures; }

    bool acceptVoiceSetup = false;
    // Runs once inside the next question, as the messages that arrive while it is open do.
    std::function<void()> whileAskingVoiceSetup;
    bool acceptPush = true;
    int voiceSetupQuestions = 0;
    QStringList confirmations;
    int pushFailures = 0;
};

// With `engine` false each request fails with "no engine", the reason that the expected log lines
// repeat. `spoken` holds accepted texts only, one entry per repetition.
class FakeVoice final : public Voice {
public:
    bool speak(const QString& text, QString* error) override {
        if (!engine) {
            // Callers may pass no error string.
            if (error)
                *error = QStringLiteral("no engine");
            return false;
        }
        spoken << text;
        return true;
    }
    void stopSpeaking() override { ++stops; }
    bool engine = true;
    int stops = 0;
    QStringList spoken;
};

class FakeChime final : public ChimePlayer {
public:
    void play(const QString& path) override { played << path; }
    // Counted apart from `play`, so a test can tell that the player was made ready before any
    // sound was asked for.
    void prepare() override { ++prepared; }
    QStringList played;
    int prepared = 0;
};

// A message server for the confirm popup's push: answers each frame, or stays silent.
class PushServer final : public QObject {
public:
    // An empty `answer` makes the server silent: it still accepts and records frames, so the
    // sender runs into its reply time-out.
    explicit PushServer(QString answer)
        : m_answer(std::move(answer)) {
        // Port 0 lets the system choose a free port; `port()` gives the chosen one, which tests
        // put into their frames.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections; the loop takes them until the
            // queue gives null.
            while (QWebSocket* client = m_server.nextPendingConnection()) {
                // The socket starts as a child of `m_server`; the new parent ties its life to this
                // object instead.
                client->setParent(this);
                connect(client, &QWebSocket::textMessageReceived, this,
                        [this, client](const QString& frame) {
                            // Recorded before the answer is considered, so a silent server also
                            // shows what reached it.
                            frames << frame;
                            if (!m_answer.isEmpty())
                                client->sendTextMessage(m_answer);
                        });
            }
        });
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    QStringList frames;

private:
    QString m_answer;
    QWebSocketServer m_server{QStringLiteral("PushServer"), QWebSocketServer::NonSecureMode};
};

// Receives the posted window messages and routes them as the main window's hook does.
class MessageSink final : public QObject {
public:
    // Registers itself as the receiver of posted window messages for its lifetime. The destructor
    // takes the registration back, so that no later message is posted to a dead object; a test
    // keeps the sink alive until its message has come.
    explicit MessageSink(SessionServices& services)
        : m_services(services) {
        WindowMessages::setMainWindow(this);
    }
    ~MessageSink() override { WindowMessages::setMainWindow(nullptr); }
    bool event(QEvent* event) override {
        if (event->type() != WindowMessageEvent::eventType())
            return QObject::event(event);
        const auto& message = *static_cast<WindowMessageEvent*>(event);
        // Noted before routing, so the number is there whatever the handler does with the message.
        numbers << message.number();
        m_services.router().route(message);
        return true;
    }
    QList<int> numbers;

private:
    SessionServices& m_services;
};

// A push's waits in these tests: a short settle, and margins that a server answering on this
// machine never exceeds, however loaded: it accepts within 10 s and answers within the 1 s the
// reply is waited for.
const PushTimings kAnsweredPushes{std::chrono::milliseconds(20), std::chrono::seconds(1),
                                  std::chrono::seconds(10)};

class NotifyModuleTest : public ModuleFixture {
protected:
    // The module gets the fakes by reference and a factory that makes a new WebSocket client at
    // each call, so pushes go over real connections to the local servers.
    explicit NotifyModuleTest(PushTimings timings = kAnsweredPushes)
        : m_module(
              m_services, m_ui, m_voice, m_chime,
              [] { return std::make_unique<LwsWebSocketClient>(); }, timings) {}

    // Puts the sender part before the command: `<c>9<c>A` goes in as `POS1<p><c>9<c>A`. The
    // command has been handled when this returns, so tests look at popup, voice and log without
    // spinning the event loop.
    void dispatch(const QString& frame) {
        m_services.dispatcher().dispatch(QStringLiteral("POS1<p>") + frame);
    }
    // Starts from a new AgentConfig each time: an update URL or key left out here replaces an
    // earlier one with an empty text.
    void configure(const QString& closeWindow, const QString& updateUrl = {},
                   const QString& key = {}) {
        AgentConfig config;
        config.Close_Window = closeWindow;
        config.UpdateURL = updateUrl;
        config.UpdatePublicKey = key;
        m_services.setConfig(config);
    }
    QString appFile(const QString& name) const { return m_dir.filePath(name); }
    // True at once when no push is running, so it says something only after a `push()` that has
    // started one.
    bool waitForPush() {
        return spinEventLoopUntil([this] { return !m_module.confirmList().isPushing(); });
    }
    // Adds one confirm item by command 15. The fields are host, port, receiver, button, content to
    // push, text shown, caption, and the flag for asking first, here 0, so that `push()` sends
    // without a question.
    QString addPush(quint16 port, const QString& content = QStringLiteral("已出餐")) {
        dispatch(QStringLiteral("<c>15<c>127.0.0.1<c>%1<c>收银台<c>Button8<c>%2<c>3号桌已出餐"
                                "<c>知道了<c>0<c>")
                     .arg(port)
                     .arg(content));
        return QString();
    }
    // The newest item's id, which `push()` takes. The list must not be empty.
    quint64 lastItem() { return m_module.confirmList().items().last().id; }

    FakeUi m_ui;
    FakeVoice m_voice;
    FakeChime m_chime;
    // Declared after the fakes it refers to, so it is built after them and destroyed before them.
    NotifyModule m_module;
};

// A server that accepts TCP and never answers the handshake needs the connect time-out to
// pass: a short one.
class NotifyUnreachableTest : public NotifyModuleTest {
protected:
    // Same order as above: settle, wait for the reply, wait for the connection. A mute server thus
    // costs about half a second instead of ten.
    NotifyUnreachableTest()
        : NotifyModuleTest({std::chrono::milliseconds(20), std::chrono::milliseconds(200),
                            std::chrono::milliseconds(500)}) {}
};

TEST_F(NotifyModuleTest, TimedPopupCommandsShowTheirText) {
    configure(QStringLiteral("3"));
    // Command 10 plays the chime before it shows its text, so without the file the popup text
    // below would stay that of command 9.
    ASSERT_TRUE(ChimeFile::writeIfMissing(m_module.chimePath()));
    dispatch(QStringLiteral("<c>9<c>A#Enter#B#Enter#C"));
    // A reference to the module's one popup state, so it also shows what the later commands do.
    const TimedPopupState& popup = m_module.timedPopup();
    EXPECT_TRUE(popup.isShowing());
    EXPECT_EQ(popup.text(), QStringLiteral("A\rB\rC"));
    EXPECT_EQ(popup.t(), 3);

    dispatch(QStringLiteral("<c>10<c>ring"));
    EXPECT_EQ(m_chime.played, QStringList{m_module.chimePath()});
    EXPECT_EQ(popup.text(), QStringLiteral("ring"));

    // Closed first, so that the popup seen below was opened by command 12 and is not left over
    // from command 10.
    m_module.timedPopup().close();
    dispatch(QStringLiteral("<c>12<c>说#Enter#话"));
    EXPECT_EQ(m_voice.spoken, QStringList{QStringLiteral("说\r话")});
    EXPECT_TRUE(popup.isShowing());
    EXPECT_EQ(popup.text(), QStringLiteral("说\r话"));
}

TEST_F(NotifyModuleTest, AMissingChimeFileIsTheErrorOfItsRequest) {
    configure(QStringLiteral("3"));
    QString error;
    // The test folder starts without a chime, because `firstShown()` has not run. Called directly,
    // the failure goes into `error`, with the path in front.
    EXPECT_FALSE(m_module.PlayBuiltInSound(&error));
    EXPECT_TRUE(error.startsWith(m_module.chimePath() + QStringLiteral(": ")))
        << error.toStdString();

    dispatch(QStringLiteral("<c>10<c>not shown"));
    EXPECT_FALSE(m_module.timedPopup().isShowing());
    dispatch(QStringLiteral("<c>8<c>"));
    EXPECT_TRUE(m_chime.played.isEmpty());
    // One line each for commands 10 and 8; the direct call above logged no such line.
    EXPECT_EQ(log().filter(QStringLiteral("处理命令出错 : ") + m_module.chimePath()).size(), 2);

    m_module.firstShown(); // the next start writes it again
    dispatch(QStringLiteral("<c>8<c>"));
    EXPECT_EQ(m_chime.played, QStringList{m_module.chimePath()});
}

TEST_F(NotifyModuleTest, TheChimeIsWrittenAtTheFirstShowingOnlyWhenMissing) {
    m_module.firstShown();
    EXPECT_EQ(m_chime.prepared, 1); // the player is made then, not at the first request
    QFile written(m_module.chimePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), ChimeFile::builtIn());
    written.close();

    // The operator's own chime stays.
    ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Differs from the built-in wave, so a second `firstShown()` that wrote the file again would
    // be noticed.
    written.write("my own chime");
    written.close();
    m_module.firstShown();
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("my own chime"));
}

TEST(ChimeFile, TheBuiltInChimeIsTheFiftyThousandByteWave) {
    const QByteArray wav = ChimeFile::builtIn();
    // 44 bytes of header and 50,000 of samples. The RIFF size leaves out its own first 8 bytes:
    // 50,044 - 8 = 50,036.
    ASSERT_EQ(wav.size(), 50'044);
    const auto u16 = [&](int at) {
        // WAV numbers are little-endian. The cast to quint8 keeps a byte above 0x7F from being
        // sign-extended: the bytes 74 C3 give 0xC374, the low half of the RIFF size 50,036.
        return static_cast<quint16>(static_cast<quint8>(wav[at]) |
                                    (static_cast<quint8>(wav[at + 1]) << 8));
    };
    const auto u32 = [&](int at) { return u16(at) | (static_cast<quint32>(u16(at + 2)) << 16); };
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(u32(4), 50'036u);
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1);       // PCM
    EXPECT_EQ(u16(22), 2);       // channels
    EXPECT_EQ(u32(24), 11'025u); // samples per second
    EXPECT_EQ(u32(28), 44'100u); // bytes per second
    EXPECT_EQ(u16(32), 4);       // block align
    EXPECT_EQ(u16(34), 16);      // bits per sample
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(u32(40), 50'000u);

    // Two strikes: loud near the start and again after the second strike, quiet at the end.
    const auto peak = [&](double from, double to) {
        int best = 0;
        // A frame is 4 bytes, two channels of 16 bits, and only the first channel is read. 0.42 s
        // is frame 4630, at byte 44 + 18,520 = 18,564. The 12,500 frames last about 1.134 s, so
        // `to` must not go beyond that; the last window, up to 1.13 s, ends at frame 12,458.
        for (int frame = int(from * 11025); frame < int(to * 11025); ++frame)
            best = std::max(best, std::abs(static_cast<qint16>(u16(44 + frame * 4))));
        return best;
    };
    EXPECT_GT(peak(0.0, 0.1), 8000);
    // A single strike would only fade, so a later window louder than the one before it shows the
    // second strike.
    EXPECT_GT(peak(0.42, 0.52), peak(0.32, 0.42));
    EXPECT_LT(peak(1.12, 1.13), 2000);
}

TEST_F(NotifyModuleTest, Command11SpeaksTheTextAsOftenAsAsked) {
    const struct {
        // A count that is empty or no number means once, zero and below mean not at all, and above
        // 100 is cut to 100 with a log line.
        const char* count;
        int times;
    } cases[] = {{"3", 3}, {"", 1}, {"x", 1}, {"0", 0}, {"-4", 0}, {"100000", 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        m_voice.spoken.clear();
        dispatch(QStringLiteral("<c>11<c>请#Enter#取餐<c>") + QString::fromUtf8(c.count));
        EXPECT_EQ(m_voice.spoken, QStringList(c.times, QStringLiteral("请\r取餐")));
    }
    // The log is not cleared between the cases, so the single line also shows that the other five
    // counts logged no excess.
    EXPECT_EQ(log().filter(QStringLiteral("播放次数 100000 超过上限")).size(), 1);
}

TEST_F(NotifyModuleTest, WithoutAnEngineEveryRepetitionAsksAndCancelSpeaksNothing) {
    m_voice.engine = false;
    dispatch(QStringLiteral("<c>11<c>hello<c>3"));
    // Each of the three repetitions fails and asks by itself, since the question before it is
    // already answered.
    EXPECT_EQ(m_ui.voiceSetupQuestions, 3);
    EXPECT_TRUE(m_voice.spoken.isEmpty());
    EXPECT_TRUE(status[StatusLine::kStatusPanel].isEmpty());
    EXPECT_FALSE(m_module.isDownloadingVoiceSetup());
    // After Cancel PlayVoice still returns true; it returns false when the setup is accepted.
    // Command 12 shows its popup after a Cancel.
    EXPECT_TRUE(m_module.PlayVoice(QStringLiteral("x")));
}

// Commands 11 and 12 that arrive while the question is open are handled inside it: they log
// and ask nothing, however many come; once it is answered the next request asks again.
TEST_F(NotifyModuleTest, WithoutAnEngineOneQuestionIsOpenAtATime) {
    m_voice.engine = false;
    // Runs inside the question that the next dispatch opens, so these 200 commands are nested in
    // that one. Even numbers send command 11 with two repetitions, odd ones command 12: 100 * 2 +
    // 100 = 300 failed requests.
    m_ui.whileAskingVoiceSetup = [this] {
        for (int i = 0; i < 200; ++i)
            dispatch(i % 2 ? QStringLiteral("<c>12<c>3号桌") : QStringLiteral("<c>11<c>3号桌<c>2"));
    };
    dispatch(QStringLiteral("<c>12<c>3号桌"));
    EXPECT_EQ(m_ui.voiceSetupQuestions, 1);
    const QStringList waiting = log().filter(QStringLiteral("(安装声音驱动的问题已在等待回答)"));
    EXPECT_EQ(waiting.size(), 300); // 100 commands 12, 100 commands 11 of two repetitions
    EXPECT_EQ(waiting.first(),
              QStringLiteral("文字语音播放失败 : no engine (安装声音驱动的问题已在等待回答)"));
    EXPECT_TRUE(m_module.timedPopup().isShowing());
    EXPECT_TRUE(m_module.PlayVoice(QStringLiteral("again")));
    // The answer to the first question lets the next request ask again; the callback is used up,
    // so nothing is nested this time.
    EXPECT_EQ(m_ui.voiceSetupQuestions, 2);
}

// A command 12 whose speech question is answered with Cancel shows its popup counting, unless
// popups came while the question was open: those have shown and ended on their own.
TEST_F(NotifyModuleTest, APopupWhoseCountEndedDuringTheQuestionStaysClosed) {
    struct Case {
        const char* name;
        bool popupDuringQuestion;
        bool showingAfter;
    };
    for (const Case& c : {Case{"no popup meanwhile", false, true},
                          Case{"a popup counted down meanwhile", true, false}}) {
        SCOPED_TRACE(c.name);
        configure(QStringLiteral("3"));
        TimedPopupState& popup = m_module.timedPopup();
        popup.close();
        m_voice.engine = false;
        // Set anew for each case, as it is spent after one question. It is used up within the
        // dispatch below, while the locals it refers to still exist.
        m_ui.whileAskingVoiceSetup = [&] {
            if (!c.popupDuringQuestion)
                return;
            // The question is open, so this nested command asks nothing and its popup starts at
            // once. The ticks then run its count down by hand, before the outer command gets its
            // answer.
            dispatch(QStringLiteral("<c>12<c>第二条"));
            while (popup.isCounting())
                popup.tick();
        };
        dispatch(QStringLiteral("<c>12<c>第一条"));
        EXPECT_EQ(popup.isShowing(), c.showingAfter);
        EXPECT_EQ(popup.isCounting(), c.showingAfter);
        if (popup.isCounting()) {
            // The full time from Close_Window: waiting for the answer has cost the popup none of
            // its seconds.
            EXPECT_EQ(popup.t(), 3);
        }
        // Runs the count out, so that the next case does not begin with a popup still counting.
        while (popup.isCounting())
            popup.tick();
    }
}

TEST_F(NotifyModuleTest, ShuttingDownStopsTheSpeech) {
    dispatch(QStringLiteral("<c>11<c>请取餐<c>3"));
    m_module.shuttingDown();
    EXPECT_EQ(m_voice.stops, 1);
}

TEST_F(NotifyModuleTest, ASecondAcceptedQuestionDuringTheDownloadStartsNoSecondOne) {
    LocalHttpServer server;
    // The request stays open, so the download is still running when the second question is
    // accepted.
    server.setNeverAnswer(true);
    configure(QStringLiteral("10"), server.baseUrl());
    m_voice.engine = false;
    m_ui.acceptVoiceSetup = true;
    EXPECT_FALSE(m_module.PlayVoice(QStringLiteral("a")));
    EXPECT_EQ(status[StatusLine::kStatusPanel], QStringLiteral("开始下载 声音驱动..."));
    // Waits until the first request has reached the server, so that the list checked at the end
    // starts from a known single entry.
    ASSERT_TRUE(spinEventLoopUntil([&] { return server.requestTargets().size() == 1; }));
    EXPECT_FALSE(m_module.PlayVoice(QStringLiteral("b")));
    // A running download does not suppress the question; it only keeps the acceptance from
    // starting another download.
    EXPECT_EQ(m_ui.voiceSetupQuestions, 2);
    EXPECT_EQ(log(), (QStringList{QStringLiteral("文字语音播放失败 : no engine"),
                                  QStringLiteral("文字语音播放失败 : no engine"),
                                  QStringLiteral("声音驱动 正在下载, 不再重复下载")}));
    EXPECT_EQ(server.requestTargets(),
              QStringList{QStringLiteral("/VoiceSetupFile/VoiceSetupFile.exe")});
}

// The whole road: question, download with its signature, the check on the worker, 1923, the
// start. Only a file signed as the speech installer starts: a signed program of another role
// served in its place is refused.
TEST_F(NotifyModuleTest, OnlyAnInstallerSignedWithTheConfiguredKeyIsStarted) {
    const Signing::KeyPair keys = Signing::generateKeyPair();
    const Signing::KeyPair other = Signing::generateKeyPair();
    // A shell script, so that a start can be seen: it creates `started` in its working directory,
    // and the test looks for that file in the application folder.
    const QByteArray installer = "#!/bin/sh\ntouch started\n";
    const Signing::Identity installerIdentity{QStringLiteral("VoiceSetupFile.exe"),
                                              Signing::kNoVersion};
    // The signed statement joins this SHA-256 in hex with the identity, so a signature holds for
    // one content in one role. The last two cases sign the same bytes with the right key and
    // differ only in the identity.
    const QByteArray digest =
        QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex();
    const struct {
        const char* name;
        QString signingKey; // empty: no signature on the server
        QString configuredKey;
        Signing::Identity signedAs;
        bool started;
    } cases[] = {
        {"signed", keys.privateKeyBase64, keys.publicKeyBase64, installerIdentity, true},
        {"unsigned", {}, keys.publicKeyBase64, installerIdentity, false},
        {"signed with another key", other.privateKeyBase64, keys.publicKeyBase64, installerIdentity,
         false},
        {"no key configured", keys.privateKeyBase64, {}, installerIdentity, false},
        {"the signed agent in its place",
         keys.privateKeyBase64,
         keys.publicKeyBase64,
         {QStringLiteral("ZEBPrinter.exe"), QStringLiteral("4.153")},
         false},
        {"the signed updater in its place",
         keys.privateKeyBase64,
         keys.publicKeyBase64,
         {QStringLiteral("Update.exe"), QStringLiteral("-")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Traces of the case before: the first case does start the script, and its marker would
        // make a refused one look started.
        QFile::remove(appFile(QStringLiteral("started")));
        m_services.log().setText({});
        LocalHttpServer server;
        // The installer itself is served in all cases, so the download succeeds each time and the
        // cases part only at the signature check. Without a key to sign with, the server has no
        // .sig to give.
        server.setReply(QStringLiteral("/VoiceSetupFile/VoiceSetupFile.exe"), {200, installer});
        if (!c.signingKey.isEmpty())
            server.setReply(
                QStringLiteral("/VoiceSetupFile/VoiceSetupFile.exe.sig"),
                {200,
                 Signing::sign(Signing::statement(c.signedAs, digest), c.signingKey).toLatin1()});
        configure(QStringLiteral("10"), server.baseUrl(), c.configuredKey);
        MessageSink sink(m_services);
        m_voice.engine = false;
        m_ui.acceptVoiceSetup = true;
        m_module.PlayVoice(QStringLiteral("a"));
        m_services.log().setText({}); // the failure line: the download's lines follow
        ASSERT_TRUE(spinEventLoopUntil([&] { return !sink.numbers.isEmpty(); }));
        EXPECT_EQ(sink.numbers, QList<int>{WindowMessages::kVoiceDownloaded});
        EXPECT_EQ(status[StatusLine::kStatusPanel], QStringLiteral("下载 声音驱动 完成"));
        QFile stored(appFile(QStringLiteral("VoiceSetupFile.exe")));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        // The file stays on disk also when its signature is refused; just the start is withheld.
        EXPECT_EQ(stored.readAll(), installer);
        if (c.started) {
            // The script runs as a process of its own, so its marker may appear some time after
            // the message was routed.
            EXPECT_TRUE(spinEventLoopUntil(
                [&] { return QFile::exists(appFile(QStringLiteral("started"))); }));
            EXPECT_TRUE(log().isEmpty()) << log().join(u'\n').toStdString();
        } else {
            ASSERT_EQ(log().size(), 1);
            EXPECT_TRUE(log().first().startsWith(QStringLiteral("声音驱动安装程序没有启动 : ")));
            EXPECT_FALSE(QFile::exists(appFile(QStringLiteral("started"))));
        }
    }
}

TEST_F(NotifyModuleTest, AFailedDownloadIsShownInTheStatusPanel) {
    LocalHttpServer server; // knows no installer: 404
    // A key is configured, so the failure can come only from the missing file.
    configure(QStringLiteral("10"), server.baseUrl(), Signing::generateKeyPair().publicKeyBase64);
    MessageSink sink(m_services);
    m_voice.engine = false;
    m_ui.acceptVoiceSetup = true;
    m_module.PlayVoice(QStringLiteral("a"));
    ASSERT_TRUE(spinEventLoopUntil([&] { return !sink.numbers.isEmpty(); }));
    EXPECT_EQ(sink.numbers, QList<int>{WindowMessages::kVoiceDownloadFailed});
    EXPECT_EQ(status[StatusLine::kStatusPanel], QStringLiteral("下载 声音驱动 失败"));
    EXPECT_FALSE(QFile::exists(appFile(QStringLiteral("VoiceSetupFile.exe"))));
}

// A link planted at the installer's name or its signature's: nothing is fetched, the line names
// the link, and the file it leads to is neither written nor started.
TEST_F(NotifyModuleTest, ALinkAtTheInstallersNameIsRefusedWithALine) {
    LocalHttpServer server;
    configure(QStringLiteral("10"), server.baseUrl(), Signing::generateKeyPair().publicKeyBase64);
    m_voice.engine = false;
    m_ui.acceptVoiceSetup = true;
    QTemporaryDir elsewhere;
    // Nothing exists at the target, so a file found there at the end would have been written
    // through the link.
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    for (const char* name : {"VoiceSetupFile.exe", "VoiceSetupFile.exe.sig"}) {
        SCOPED_TRACE(name);
        const QString link = appFile(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::link(target, link));
        m_module.PlayVoice(QStringLiteral("a"));
        // The refusal comes within the call itself, before any download is begun.
        EXPECT_FALSE(m_module.isDownloadingVoiceSetup());
        EXPECT_EQ(log().last(), QStringLiteral("声音驱动没有下载 : ") + link +
                                    QStringLiteral(": 是符号链接，已拒绝 (a symbolic link, not a "
                                                   "file of this folder)"));
        // Removed before the next round, so that the signature's name is tested with no link at
        // the installer's.
        ASSERT_TRUE(QFile::remove(link));
    }
    EXPECT_TRUE(server.requestTargets().isEmpty());
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(NotifyModuleTest, ConfirmItemsCollectAndTheLastNonEmptyCaptionStays) {
    ConfirmList& list = m_module.confirmList();
    EXPECT_FALSE(list.isShowing());
    dispatch(QStringLiteral("<c>15<c>h<c>1<c>r<c>b<c>c<c>first#Enter#item<c>知道了<c>0<c>"));
    dispatch(QStringLiteral("<c>15<c>h<c>1<c>r<c>b<c>c<c>second<c><c>0<c>"));
    EXPECT_TRUE(list.isShowing());
    ASSERT_EQ(list.items().size(), 2);
    // The item keeps `#Enter#` as received, unlike the popup commands, which turn it into a
    // carriage return.
    EXPECT_EQ(list.items()[0].text, QStringLiteral("first#Enter#item"));
    EXPECT_EQ(list.caption(), QStringLiteral("知道了"));
}

TEST_F(NotifyModuleTest, AConfirmedPushRemovesItsItemAndClosesTheEmptyWindow) {
    PushServer server(QStringLiteral("Sys_Send_OK"));
    addPush(server.port());
    m_module.push(lastItem());
    ASSERT_TRUE(waitForPush());
    // The frame is built from the item's receiver, button and content; the text shown to the
    // operator is not sent.
    EXPECT_EQ(server.frames,
              QStringList{QStringLiteral("MyWebSocket_SimpleSend<p>收银台<p>Button8<c>已出餐")});
    EXPECT_EQ(
        log().last(),
        QStringLiteral("2019/10/26 8:05:09 发送消息:已出餐  收银台:%1  OK").arg(server.port()));
    EXPECT_TRUE(m_module.confirmList().isEmpty());
    EXPECT_FALSE(m_module.confirmList().isShowing());
    EXPECT_EQ(m_ui.pushFailures, 0);
}

TEST_F(NotifyModuleTest, APushWithoutTheConfirmationKeepsItsItem) {
    PushServer silent({});
    PushServer other(QStringLiteral("Sys_Send_Fail"));
    // The silent server lets the reply wait of one second run out, the other answers with
    // something else than Sys_Send_OK. Both count as Fail in the log, but the failure window is
    // for servers that could not be reached.
    for (PushServer* server : {&silent, &other}) {
        addPush(server->port());
        m_module.push(lastItem());
        ASSERT_TRUE(waitForPush());
        EXPECT_EQ(server->frames.size(), 1);
        EXPECT_EQ(log().last(),
                  QStringLiteral("2019/10/26 8:05:09 发送消息:已出餐  收银台:%1  Fail")
                      .arg(server->port()));
    }
    EXPECT_EQ(m_module.confirmList().items().size(), 2);
    EXPECT_TRUE(m_module.confirmList().isShowing());
    EXPECT_EQ(m_ui.pushFailures, 0);
}

TEST_F(NotifyUnreachableTest, AnUnreachableServerIsReportedAndTheItemStays) {
    const RefusedPort refused;
    QTcpServer mute; // accepts TCP but never answers the handshake
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    for (const quint16 port : {refused.port(), mute.serverPort()}) {
        SCOPED_TRACE(port);
        // The counter runs on over both ports, so each round compares with its own start.
        const int failuresBefore = m_ui.pushFailures;
        addPush(port);
        m_module.push(lastItem());
        ASSERT_TRUE(waitForPush());
        EXPECT_EQ(m_ui.pushFailures, failuresBefore + 1);
        // A failed connection has its own line, with a reason, instead of the "发送消息" line ending
        // in Fail.
        EXPECT_TRUE(log().last().startsWith(QStringLiteral("推送消息失败 : ")));
    }
    EXPECT_EQ(m_module.confirmList().items().size(), 2);
}

TEST_F(NotifyModuleTest, TheConfirmationIsAskedOnlyWhenTheFlagIsOne) {
    PushServer server(QStringLiteral("Sys_Send_OK"));
    dispatch(QStringLiteral("<c>15<c>127.0.0.1<c>%1<c>r<c>b<c>c<c>t<c><c>1<c>真的推送吗?")
                 .arg(server.port()));
    m_ui.acceptPush = false;
    // Declining leaves the item in the list and sends nothing, so the same item can be pushed
    // again below.
    m_module.push(lastItem());
    EXPECT_EQ(m_ui.confirmations, QStringList{QStringLiteral("真的推送吗?")});
    EXPECT_FALSE(m_module.confirmList().isPushing());
    EXPECT_EQ(log().filter(QStringLiteral("发送消息")).size(), 0);

    m_ui.acceptPush = true;
    m_module.push(lastItem());
    ASSERT_TRUE(waitForPush());
    EXPECT_EQ(server.frames.size(), 1);
    EXPECT_TRUE(m_module.confirmList().isEmpty());
}

TEST_F(NotifyModuleTest, LongFieldsArePushedCutToTheirCapacity) {
    PushServer server(QStringLiteral("Sys_Send_OK"));
    const QString content = QStringLiteral("a") + QString(200, QChar(0x9910)); // 餐
    const QString receiver = QString(25, QChar(0x53F0));                       // 台
    dispatch(QStringLiteral("<c>15<c>127.0.0.1<c>%1<c>%2<c>b<c>%3<c>t<c><c>0<c>")
                 .arg(server.port())
                 .arg(receiver, content));
    m_module.push(lastItem());
    ASSERT_TRUE(waitForPush());
    ASSERT_EQ(server.frames.size(), 1);
    // The receiver is cut from 25 to 20 characters, the content from 201 to 128: the leading "a"
    // and 127 of the 200 that follow. The short button name goes through whole, and the cut does
    // not stop the push.
    EXPECT_EQ(server.frames[0], QStringLiteral("MyWebSocket_SimpleSend<p>") +
                                    QString(20, QChar(0x53F0)) + QStringLiteral("<p>b<c>a") +
                                    QString(127, QChar(0x9910)));
}

} // namespace
