/*
 * Connects remote commands and window messages to the chime, speech, the two popups and the push.
 * The constructor registers the handlers; each then changes a popup model or calls the voice, the
 * player or the sender. Failures go to the log, except that a missing chime is thrown out of the
 * command handler. Questions to the operator can let further commands in before they return, so
 * state that must survive one is copied or flagged beforehand. The installer download runs on a
 * worker, which leaves its verdict in m_voiceSetupVerdict for the message handler that starts the
 * program.
 */
#include "notify/NotifyModule.h"

#include "base/MyFunctions.h"
#include "base/ProgramStarter.h"
#include "base/RegularFile.h"
#include "base/WebSocketClient.h"
#include "base/WindowMessage.h"
#include "notify/ChimeFile.h"
#include "notify/ChimePlayer.h"
#include "notify/NotifyUi.h"
#include "notify/TGetVoiceSetupFile.h"
#include "notify/Voice.h"
#include "session/SessionServices.h"
#include "session/StatusLine.h"

#include <QFile>
#include <QScopeGuard>

#include <stdexcept>

namespace {

// Takes a copy because ReplaceSubStr works in place, which leaves the command's own field as
// received.
QString withLineBreaks(QString text) {
    ReplaceSubStr(text, QStringLiteral("#Enter#"), QStringLiteral("\r"), true);
    return text;
}

} // namespace

NotifyModule::NotifyModule(SessionServices& services, NotifyUi& ui, Voice& voice,
                           ChimePlayer& chime, WebSocketClientFactory pushClients,
                           PushTimings pushTimings)
    : AgentModule(services)
    , m_ui(ui)
    , m_voice(voice)
    , m_chime(chime)
    , m_pushClients(std::move(pushClients))
    , m_pushTimings(pushTimings) {
    CommandDispatcher& dispatcher = services.dispatcher();
    dispatcher.setHandler(QStringLiteral("8"),
                          [this](const Command&) { playBuiltInSoundOrThrow(); });
    dispatcher.setHandler(QStringLiteral("9"),
                          [this](const Command& c) { ShowTimedPopup(c.field(3)); });
    dispatcher.setHandler(QStringLiteral("10"), [this](const Command& c) {
        // When the chime cannot be played this throws, and the popup of command 10 is not shown.
        playBuiltInSoundOrThrow();
        ShowTimedPopup(c.field(3));
    });
    dispatcher.setHandler(QStringLiteral("11"), [this](const Command& c) { speakRepeated(c); });
    dispatcher.setHandler(QStringLiteral("12"), [this](const Command& c) { speakWithPopup(c); });
    dispatcher.setHandler(QStringLiteral("15"), [this](const Command& c) { AddPushEntry(c); });

    services.showStatusTextOn(WindowMessages::kVoiceDownloadFailed,
                              QStringLiteral("下载 声音驱动 失败"));
    services.router().add(WindowMessages::kVoiceDownloaded,
                          [this](const WindowMessageEvent&) { startVoiceSetup(); });
}

NotifyModule::~NotifyModule() {
    // The worker's callback writes into m_voiceSetupVerdict, so the download is stopped while the
    // members still exist.
    m_voiceSetupDownload.stop();
}

void NotifyModule::firstShown() {
    m_chime.prepare();
    QString error;
    // A failure here is only logged; each later chime request tests the file again and reports its
    // own error.
    if (!ChimeFile::writeIfMissing(chimePath(), &error))
        services().log().add(QStringLiteral("内置声音文件无法写出 : ") + error);
}

void NotifyModule::shuttingDown() {
    // Nothing is spoken on the way out, however long the text being read.
    m_voice.stopSpeaking();
    m_voiceSetupDownload.stop();
}

QString NotifyModule::chimePath() const {
    // Joined without a separator, so the data folder's path has to end with one.
    return services().folders().data + ChimeFile::kFileName;
}

bool NotifyModule::PlayBuiltInSound(QString* error) {
    const QString path = chimePath();
    // The player reports nothing back; a file that is missing or unreadable now is this
    // request's error.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // Opened only as a test, and closed again before the player opens it by its path.
    file.close();
    m_chime.play(path);
    return true;
}

// Command handlers return nothing, so the error leaves as an exception whose text is UTF-8.
void NotifyModule::playBuiltInSoundOrThrow() {
    QString error;
    if (!PlayBuiltInSound(&error))
        throw std::runtime_error(error.toUtf8().toStdString());
}

void NotifyModule::ShowTimedPopup(const QString& Text) {
    m_timedPopup.ShowTimedPopup(Text, services().config().Close_Window);
}

// The result does not tell whether the text will be spoken: true also covers a failed request
// whose question was declined or is already open. False means the operator accepted, even when
// startVoiceSetupDownload then declines to start.
bool NotifyModule::PlayVoice(const QString& VoiceStr) {
    QString error;
    if (m_voice.speak(VoiceStr, &error))
        return true;
    const QString failed = QStringLiteral("文字语音播放失败 : ") + error;
    // Requests keep arriving while the question waits for the operator (the IM messages are
    // handled inside it); they are logged instead of asking inside the question without end.
    if (m_askingVoiceSetup) {
        services().log().add(failed + QStringLiteral(" (安装声音驱动的问题已在等待回答)"));
        return true;
    }
    services().log().add(failed);
    m_askingVoiceSetup = true;
    // Clears the flag on every way out, an exception included; left set, it would keep the
    // question from ever being asked again.
    const auto asked = qScopeGuard([this] { m_askingVoiceSetup = false; });
    if (!m_ui.askVoiceSetup())
        return true;
    startVoiceSetupDownload();
    return false;
}

void NotifyModule::speakRepeated(const Command& command) {
    const QString text = withLineBreaks(command.field(3));
    // A missing or unreadable count gives 1, while zero or a negative number speaks nothing.
    int count = Text::strToIntDef(command.field(4), 1);
    // A count of 250, for example, is logged as such and then spoken 100 times.
    if (count > kMaxVoiceRepetitions) {
        services().log().add(QStringLiteral("播放次数 %1 超过上限, 只播放 %2 次")
                                 .arg(count)
                                 .arg(kMaxVoiceRepetitions));
        count = kMaxVoiceRepetitions;
    }
    for (int i = 0; i < count; ++i)
        PlayVoice(text);
}

void NotifyModule::speakWithPopup(const Command& command) {
    // The text is queued for speaking before the window shows.
    m_timedPopup.prepare(command.field(3), services().config().Close_Window);
    // Noted before PlayVoice, which may open the question and let other commands run. If the
    // serial is 5 here and 6 afterwards, another popup has taken over and the show below is
    // skipped.
    const quint64 popup = m_timedPopup.serial();
    PlayVoice(m_timedPopup.text());
    // A popup that came while the speech question was open has been shown and counted on its
    // own; showing it again after the answer would bring it back with its count at 0, to stay.
    if (m_timedPopup.serial() == popup)
        m_timedPopup.show();
}

void NotifyModule::startVoiceSetupDownload() {
    // One download at a time: they would write the same file.
    if (m_voiceSetupDownload.isRunning()) {
        services().log().add(QStringLiteral("声音驱动 正在下载, 不再重复下载"));
        return;
    }
    // The installer and its signature are written into the data folder, never through a link
    // planted at their names (the download refuses one too; this says so in the log).
    for (const QString& name : QStringList{kVoiceSetupFile, kVoiceSetupFile + u".sig"}) {
        // Both names are tested before anything starts, so a refusal for either one prevents the
        // whole download.
        if (const QString refusal = Files::notRegularFile(services().folders().data + name);
            !refusal.isEmpty()) {
            services().log().add(QStringLiteral("声音驱动没有下载 : ") + refusal);
            return;
        }
    }
    services().status().setStatusText(StatusLine::kStatusPanel,
                                      QStringLiteral("开始下载 声音驱动..."));
    // The worker's lambda holds its own copy of this object, because the local ends with this
    // method while the download runs on. The verdict callback runs for that worker, so it passes
    // its result through m_voiceSetupVerdict rather than acting on it.
    const TGetVoiceSetupFile download(
        services().folders().data,
        services().config().UpdateURL + QStringLiteral("/VoiceSetupFile/"), kVoiceSetupFile,
        services().config().UpdatePublicKey,
        [this](const Signing::Verdict& verdict) { m_voiceSetupVerdict.put(verdict); });
    (void)m_voiceSetupDownload.start(
        QStringLiteral("TGetVoiceSetupFile"),
        [download](const BackgroundTask::Control& control) { download.Execute(control); });
}

void NotifyModule::startVoiceSetup() {
    services().status().setStatusText(StatusLine::kStatusPanel,
                                      QStringLiteral("下载 声音驱动 完成"));
    const QString program = services().folders().data + kVoiceSetupFile;
    // The download's worker checked the file as the speech installer before posting 1923.
    const Signing::Verdict verdict = m_voiceSetupVerdict.take().value_or(
        Signing::Verdict{false, program + QStringLiteral(": 下载后没有检查过"), {}});
    if (!verdict.ok) {
        services().log().add(QStringLiteral("声音驱动安装程序没有启动 : ") + verdict.reason);
        return;
    }
    QString error;
    if (!Platform::startDetached(program, {}, services().folders().data, &error))
        services().log().add(QStringLiteral("声音驱动安装程序无法启动 : ") + error);
}

void NotifyModule::AddPushEntry(const Command& command) {
    // Added before the window is told to show, so it has the notice when it appears. If it shows
    // already, setShowing stays silent and only the list's own signals announce the notice.
    m_confirmList.add(command.field(8), PushEntry::fromCommand(command));
    m_confirmList.setShowing(true);
}

void NotifyModule::push(quint64 id) {
    if (m_confirmList.isPushing())
        return;
    // This is a copy, so the entry stays valid even if the list changes while the confirmation
    // question is open.
    const std::optional<ConfirmList::Item> item = m_confirmList.item(id);
    if (!item)
        return;
    const PushEntry& entry = item->entry;
    if (entry.asksConfirmation() && !m_ui.askPushConfirmation(PushEntry::text(entry.ConfirmText)))
        return;
    // An empty factory and a factory that returns null end the same way: as a failed push, before
    // the pushing flag is ever raised.
    std::unique_ptr<WebSocketClient> client = m_pushClients ? m_pushClients() : nullptr;
    if (!client) {
        pushFinished(id, entry, PushSender::Outcome::Failed,
                     QStringLiteral("没有可用的 WebSocket 连接来推送"));
        return;
    }
    m_confirmList.setPushing(true);
    m_push = std::make_unique<PushSender>(std::move(client), entry, m_pushTimings);
    // Connected before start(), so an outcome signalled from within it is still received. The id
    // and the entry are captured by value because the sender outlives this call.
    QObject::connect(m_push.get(), &PushSender::finished, m_push.get(),
                     [this, id, entry](PushSender::Outcome outcome, const QString& reason) {
                         // Inside the sender's own signal: it goes once control is back.
                         m_push.release()->deleteLater();
                         // Lowered before pushFinished, which may open a dialog; the list then no
                         // longer reports a push under way while the operator reads it.
                         m_confirmList.setPushing(false);
                         pushFinished(id, entry, outcome, reason);
                     });
    m_push->start();
}

// Three outcomes are kept apart. Failed is logged with its reason and shown in a dialog; Ok
// removes the notice; the remaining one is logged as "Fail" without a dialog. Except for Ok, the
// notice stays in the list and can be pushed again.
void NotifyModule::pushFinished(quint64 id, const PushEntry& entry, PushSender::Outcome outcome,
                                const QString& reason) {
    MainLog& log = services().log();
    if (outcome == PushSender::Outcome::Failed) {
        log.add(QStringLiteral("推送消息失败 : ") + reason);
        m_ui.showPushFailed();
        return;
    }
    const bool ok = outcome == PushSender::Outcome::Ok;
    log.addTimed(QStringLiteral(" 发送消息:") + PushEntry::text(entry.Content) +
                 QStringLiteral("  ") + PushEntry::text(entry.AcceptName) + u':' +
                 QString::number(entry.ServerPort) +
                 (ok ? QStringLiteral("  OK") : QStringLiteral("  Fail")));
    if (ok)
        m_confirmList.remove(id);
    // With two notices, the first Ok leaves one and the popup stays; the second empties the list
    // and hides it.
    if (m_confirmList.isEmpty())
        m_confirmList.setShowing(false);
}
