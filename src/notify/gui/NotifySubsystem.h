#pragma once

#include "gui/Subsystem.h"
#include "notify/EspeakVoice.h"
#include "notify/gui/QtChimePlayer.h"
#include "notify/NotifyModule.h"
#include "notify/NotifyUi.h"
#include "session/NoticeDisplay.h"

class Monitor;
class TForm5;
class TForm7;
class TJK_Form;

// The notification subsystem in the running program: its module with espeak-ng and the Qt
// chime player, the monitor window (JK_Form) and its switch "数据监控", the timed popup (Form5),
// the confirm popup (Form7) and the menu items "播放内置声音" and "语音播放文字测试".
class NotifySubsystem final : public Subsystem, public NotifyUi, public NoticeDisplay {
public:
    // `pushClients` makes the confirm popup's WebSocket clients.
    NotifySubsystem(SessionServices& services, const WindowHost& host,
                    WebSocketClientFactory pushClients);
    ~NotifySubsystem() override;

    [[nodiscard]] NotifyModule& module() { return m_module; }

    // NotifyUi
    [[nodiscard]] bool askVoiceSetup() override;
    [[nodiscard]] bool askPushConfirmation(const QString& text) override;
    void showPushFailed() override;

    // NoticeDisplay: Form5, modal, without a countdown.
    void showModalNotice(const QString& text) override;

private:
    void N1Click();
    void N18Click();

    WindowHost m_host;
    SessionServices& m_services;
    EspeakVoice m_voice;
    QtChimePlayer m_chime;
    NotifyModule m_module;
    OwnedWindow<TJK_Form> JK_Form;
    OwnedWindow<TForm5> Form5;
    OwnedWindow<TForm7> Form7;
};
