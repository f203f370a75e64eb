#pragma once

#include "base/AppFolders.h"
#include "base/MainLog.h"
#include "base/Monitor.h"
#include "session/AgentConfig.h"
#include "session/CommandDispatcher.h"
#include "session/ImSession.h"
#include "session/WindowMessageRouter.h"

#include <QObject>
#include <QString>

#include <vector>

class AgentModule;
class NoticeDisplay;
class Clock;
class StatusLine;
class WebSocketClient;

// What every subsystem module is built on: the main log, the monitor, the IM session with its
// command dispatcher, the window-message router, the status line, the configuration and the
// list of modules. The agent owns one; a module test builds one of its own. Every IM message
// that is not a control text goes to the dispatcher; the session's clock goes to panel 1.
class SessionServices final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SessionServices)

public:
    // `client`, `clock` and `status` must outlive the services.
    SessionServices(AppFolders folders, WebSocketClient& client, const Clock& clock,
                    StatusLine& status, QObject* parent = nullptr);
    // Everything beside the program in `appPath`.
    SessionServices(const QString& appPath, WebSocketClient& client, const Clock& clock,
                    StatusLine& status, QObject* parent = nullptr);
    ~SessionServices() override;

    // AppPath: the program's folder, with a closing separator.
    [[nodiscard]] const QString& appPath() const { return m_folders.program; }
    // Where config.ini, the runtime logs, the chime and the downloads go.
    [[nodiscard]] const AppFolders& folders() const { return m_folders; }
    [[nodiscard]] const Clock& clock() const { return m_clock; }
    [[nodiscard]] MainLog& log() { return m_log; }
    [[nodiscard]] const MainLog& log() const { return m_log; }
    [[nodiscard]] Monitor& monitor() { return m_monitor; }
    [[nodiscard]] ImSession& session() { return m_session; }
    [[nodiscard]] CommandDispatcher& dispatcher() { return m_dispatcher; }
    [[nodiscard]] WindowMessageRouter& router() { return m_router; }
    [[nodiscard]] StatusLine& status() { return m_status; }

    // The configuration of the last InitMyApp (empty before the first).
    [[nodiscard]] const AgentConfig& config() const { return m_config; }
    void setConfig(AgentConfig config) { m_config = std::move(config); }

    // Registers a reaction to window message `number` whose whole effect is `text` in the
    // status panel.
    void showStatusTextOn(int number, const QString& text);

    // The timed popup's modal notice, once the notification subsystem has registered it;
    // nullptr before (or without) it.
    [[nodiscard]] NoticeDisplay* noticeDisplay() const { return m_noticeDisplay; }
    void setNoticeDisplay(NoticeDisplay* display) { m_noticeDisplay = display; }

    // The modules, in the order they were added; a module removes itself when it is destroyed.
    void addModule(AgentModule& module);
    void removeModule(AgentModule& module);
    void notifyStarted();
    void notifyShuttingDown();
    // The main window's first showing and first activation, passed on to the modules.
    void notifyFirstShown();
    void notifyFirstActivated();

    // Asks the agent to run InitMyApp again (the configuration editor's reload question).
    void requestReinitialisation() { emit reinitialisationRequested(); }

signals:
    void reinitialisationRequested();

private:
    AppFolders m_folders;
    const Clock& m_clock;
    StatusLine& m_status;
    MainLog m_log;
    Monitor m_monitor;
    ImSession m_session;
    CommandDispatcher m_dispatcher;
    WindowMessageRouter m_router;
    AgentConfig m_config;
    std::vector<AgentModule*> m_modules;
    NoticeDisplay* m_noticeDisplay = nullptr;
};
