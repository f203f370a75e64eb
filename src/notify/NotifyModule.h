#pragma once

#include "base/BackgroundTask.h"
#include "base/Signing.h"
#include "base/WorkerResult.h"
#include "notify/ConfirmList.h"
#include "notify/PushSender.h"
#include "notify/TimedPopupState.h"
#include "session/AgentModule.h"

#include <QString>

#include <memory>

class ChimePlayer;
class NotifyUi;
class Voice;
struct Command;

// The notification subsystem: the timed popup (commands 9, 10, 12) and the confirm popup with
// its push (command 15), the chime (commands 8, 10) and speech (commands 11, 12) with the
// download of a speech-engine installer (messages 1922, 1923). The popups' windows follow the
// models TimedPopupState and ConfirmList; questions go to the NotifyUi.
class NotifyModule final : public AgentModule {
public:
    // The most repetitions of one command 11; a larger count is cut to it with a log line, so
    // that a number from the network cannot queue texts without end.
    static constexpr int kMaxVoiceRepetitions = 100;
    static inline const QString kVoiceSetupFile = QStringLiteral("VoiceSetupFile.exe");

    // `ui`, `voice` and `chime` must outlive the module; `pushClients` makes each push's own
    // WebSocket client.
    NotifyModule(SessionServices& services, NotifyUi& ui, Voice& voice, ChimePlayer& chime,
                 WebSocketClientFactory pushClients, PushTimings pushTimings = {});
    ~NotifyModule() override;

    void firstShown() override;
    void shuttingDown() override;

    // Starts the chime file; false with `error` when it is missing or cannot be opened.
    [[nodiscard]] bool PlayBuiltInSound(QString* error = nullptr);
    // Queues the text for speaking; without an engine logs why and asks whether to download
    // the installer, and returns false when that was accepted. While that question is open,
    // further requests only log: one question at a time.
    bool PlayVoice(const QString& VoiceStr);
    void ShowTimedPopup(const QString& Text);
    void AddPushEntry(const Command& command);
    // SpeedButton1Click: pushes the entry of item `id` (one push at a time).
    void push(quint64 id);

    [[nodiscard]] TimedPopupState& timedPopup() { return m_timedPopup; }
    [[nodiscard]] ConfirmList& confirmList() { return m_confirmList; }
    [[nodiscard]] QString chimePath() const;
    [[nodiscard]] bool isDownloadingVoiceSetup() const { return m_voiceSetupDownload.isRunning(); }

private:
    void playBuiltInSoundOrThrow();
    void speakRepeated(const Command& command);
    void speakWithPopup(const Command& command);
    void startVoiceSetupDownload();
    void startVoiceSetup();
    void pushFinished(quint64 id, const PushEntry& entry, PushSender::Outcome outcome,
                      const QString& reason);

    NotifyUi& m_ui;
    Voice& m_voice;
    ChimePlayer& m_chime;
    WebSocketClientFactory m_pushClients;
    PushTimings m_pushTimings;
    TimedPopupState m_timedPopup;
    ConfirmList m_confirmList;
    std::unique_ptr<PushSender> m_push;
    WorkerResult<Signing::Verdict> m_voiceSetupVerdict; // from the download's worker
    BackgroundTask m_voiceSetupDownload;
    bool m_askingVoiceSetup = false;
};
