#pragma once

#include "app/Agent.h"
#include "app/AgentUi.h"
#include "gui/StartupWindows.h"
#include "print/NetworkPrinter.h"

#include <QString>

#include <memory>
#include <vector>

class Clock;
class PrinterList;
class Subsystem;
class TZEBPrinterMainForm;
class WebSocketClient;
class WindowMessageHook;

// The composition root: builds the agent, the main window, the subsystems and their windows,
// and routes the window messages. Members are destroyed in reverse order, so every window goes
// before the state it shows: the subsystems (their windows first), then the main window, then
// the agent.
class AgentApp final : public AgentUi {
public:
    // The outside world the agent talks to; it must outlive the application.
    struct Platform {
        WebSocketClient& webSocket;
        const PrinterList& printers;
        const Clock& clock;
        NetworkPrinter::Timeouts printerTimeouts = {};
    };

    AgentApp(AppFolders folders, Platform platform);
    // Everything beside the program in `appPath`.
    AgentApp(const QString& appPath, Platform platform);
    ~AgentApp() override;
    AgentApp(const AgentApp&) = delete;
    AgentApp& operator=(const AgentApp&) = delete;

    [[nodiscard]] Agent& agent() { return m_agent; }
    [[nodiscard]] TZEBPrinterMainForm& mainWindow() { return *m_mainWindow; }

    // AgentUi: the main window answers.
    [[nodiscard]] std::optional<QString> askPrinterId() override;
    void requestQuit() override;
    void showParameterError(const QString& text) override;
    void setStatusText(int panel, const QString& text) override;

private:
    Agent m_agent;
    StartupWindows m_startupWindows;
    std::unique_ptr<TZEBPrinterMainForm> m_mainWindow;
    std::vector<std::unique_ptr<Subsystem>> m_subsystems;
    std::unique_ptr<WindowMessageHook> m_hook;
};
