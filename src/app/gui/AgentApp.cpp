/*
 * Wires the application together and takes it apart again. The constructor builds the agent, the
 * main window and the subsystems, then creates the registered windows, and only then lets window
 * messages in through the hook. The agent's requests to its user interface come back here and are
 * passed to the main window.
 */
#include "app/gui/AgentApp.h"

#include "app/gui/MainWindow.h"
#include "base/LwsWebSocketClient.h"
#include "base/WindowMessage.h"
#include "editor/gui/EditorSubsystem.h"
#include "gui/Subsystem.h"
#include "notify/gui/NotifySubsystem.h"
#include "print/gui/PrintSubsystem.h"
#include "update/gui/UpdateSubsystem.h"
#include "wanxiang/gui/WanXiangSubsystem.h"

#include <QApplication>

AgentApp::AgentApp(const QString& appPath, Platform platform)
    : AgentApp(AppFolders::portableIn(appPath), platform) {}

// The agent receives *this as its AgentUi while m_mainWindow is still null, so it must not call
// the interface from its constructor: each of those methods dereferences the window.
AgentApp::AgentApp(AppFolders folders, Platform platform)
    : m_agent(std::move(folders), *this, platform.webSocket, platform.clock)
    , m_mainWindow(std::make_unique<TZEBPrinterMainForm>(m_agent, m_startupWindows)) {
    SessionServices& services = m_agent.services();
    const WindowHost host{*m_mainWindow, m_mainWindow->desktop(), m_startupWindows};

    // The subsystems, one line each.
    m_subsystems.push_back(std::make_unique<PrintSubsystem>(services, host, platform.printers,
                                                            platform.printerTimeouts));
    // The factory makes a new client at each call, separate from the platform.webSocket that the
    // agent uses.
    m_subsystems.push_back(std::make_unique<NotifySubsystem>(
        services, host, [] { return std::make_unique<LwsWebSocketClient>(); }));
    m_subsystems.push_back(std::make_unique<EditorSubsystem>(services, host));
    m_subsystems.push_back(std::make_unique<WanXiangSubsystem>(services, host));
    m_subsystems.push_back(std::make_unique<UpdateSubsystem>(services, host));

    // Must follow the main window and the subsystems, which are handed m_startupWindows while they
    // are built and can add their windows to it.
    m_startupWindows.createAll(m_mainWindow.get());
    m_hook = std::make_unique<WindowMessageHook>(
        [this](const WindowMessageEvent& message) { m_agent.onWindowMessage(message); });
    qApp->installEventFilter(m_hook.get());
    WindowMessages::setMainWindow(m_mainWindow.get());
}

AgentApp::~AgentApp() {
    // No message reaches a subsystem that is going away.
    WindowMessages::setMainWindow(nullptr);
    // The filter is removed while the hook still exists; m_hook itself is destroyed after this
    // body.
    qApp->removeEventFilter(m_hook.get());
    m_subsystems.clear();
    m_mainWindow.reset();
}

std::optional<QString> AgentApp::askPrinterId() {
    return m_mainWindow->askPrinterId();
}

void AgentApp::requestQuit() {
    m_mainWindow->requestQuit();
}

void AgentApp::showParameterError(const QString& text) {
    m_mainWindow->showParameterError(text);
}

void AgentApp::setStatusText(int panel, const QString& text) {
    m_mainWindow->setStatusText(panel, text);
}
