#pragma once

#include "app/AgentUi.h"
#include "base/AppDefaults.h"
#include "base/WebSocketClient.h"
#include "session/SessionServices.h"

#include <QObject>
#include <QString>

class Clock;
class WebSocketClient;
class WindowMessageEvent;
struct Command;

// Time-outs of the parameter fetch.
struct AgentTimeouts {
    int httpConnectMs = AppDefaults::kHttpConnectTimeoutMs;
    int httpTotalMs = AppDefaults::kHttpTotalTimeoutMs;
};

// The agent without any widget: the shared services, the start-up sequence InitMyApp, the
// shell's own commands (-1, 2, 5, 6, 7, 13, 14/0) and the window-message hook's routing. The
// subsystems add themselves as modules of its services; the agent names none of them.
class Agent final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Agent)

public:
    using Timeouts = AgentTimeouts;

    enum class InitResult { Quitting, ParametersMissing, Running };

    // `ui`, `client` and `clock` must outlive the agent.
    Agent(AppFolders folders, AgentUi& ui, WebSocketClient& client, const Clock& clock,
          Timeouts timeouts = {}, QObject* parent = nullptr);
    // Everything beside the program in `appPath`.
    Agent(const QString& appPath, AgentUi& ui, WebSocketClient& client, const Clock& clock,
          Timeouts timeouts = {}, QObject* parent = nullptr);
    ~Agent() override;

    // The start-up and re-initialisation sequence.
    InitResult InitMyApp();
    // The reaction of the main window's message hook: the modules' reactions to the number.
    void onWindowMessage(const WindowMessageEvent& message);
    // The confirmed close: the modules told, then the closing line and the log saved.
    void shutdown();
    // The closing line and the save alone, once (later calls, shutdown() included, save nothing
    // more). Safe from any thread: the close deadline calls it when the user-interface thread
    // did not get to the close in time.
    void saveClosingLog();

    [[nodiscard]] SessionServices& services() { return m_services; }
    [[nodiscard]] MainLog& log() { return m_services.log(); }
    [[nodiscard]] const MainLog& log() const { return m_services.log(); }
    [[nodiscard]] Monitor& monitor() { return m_services.monitor(); }
    [[nodiscard]] ImSession& session() { return m_services.session(); }
    [[nodiscard]] const AgentConfig& config() const { return m_services.config(); }

private:
    // The keys of config.ini, asking for a missing printer ID; nullopt when the operator
    // cancelled that question.
    [[nodiscard]] std::optional<AgentConfig> readConfiguration();
    [[nodiscard]] WebSocketTls imTls(const AgentConfig& config) const;
    void registerCommands();
    void logFolders();
    void reserved(const Command& command);

    AgentUi& m_ui;
    Timeouts m_timeouts;
    SessionServices m_services;
    bool m_foldersLogged = false;
};
