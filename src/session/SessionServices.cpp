/*
 * Builds the shared services, wires the IM session to the dispatcher and the status line, and
 * passes the agent's life-cycle events on to the modules. A module enters the list in the
 * AgentModule constructor and leaves it in the destructor, so the services must outlive their
 * modules. Each notify method walks that list in the order of registration.
 */
#include "session/SessionServices.h"

#include "session/AgentModule.h"
#include "session/StatusLine.h"

#include <algorithm>

SessionServices::SessionServices(AppFolders folders, WebSocketClient& client, const Clock& clock,
                                 StatusLine& status, QObject* parent)
    : QObject(parent)
    , m_folders(std::move(folders))
    , m_clock(clock)
    , m_status(status)
    , m_log(m_folders.state, clock)
    , m_monitor(clock)
    , m_session(client, m_log, m_monitor, clock)
    , m_dispatcher(m_log) {
    // Both handlers use members of this object; as its signals are connected with `this` as
    // context, they end with it.
    connect(&m_session, &ImSession::commandMessage, this,
            [this](const QString& message) { m_dispatcher.dispatch(message); });
    connect(&m_session, &ImSession::clockText, this,
            [this](const QString& text) { m_status.setStatusText(StatusLine::kClockPanel, text); });
}

SessionServices::SessionServices(const QString& appPath, WebSocketClient& client,
                                 const Clock& clock, StatusLine& status, QObject* parent)
    : SessionServices(AppFolders::portableIn(appPath), client, clock, status, parent) {}

SessionServices::~SessionServices() = default;

void SessionServices::showStatusTextOn(int number, const QString& text) {
    // The text is captured by value, because the reaction runs long after the caller's string may
    // be gone.
    m_router.add(number, [this, text](const WindowMessageEvent&) {
        m_status.setStatusText(StatusLine::kStatusPanel, text);
    });
}

void SessionServices::addModule(AgentModule& module) {
    m_modules.push_back(&module);
}

void SessionServices::removeModule(AgentModule& module) {
    m_modules.erase(std::remove(m_modules.begin(), m_modules.end(), &module), m_modules.end());
}

void SessionServices::notifyStarted() {
    // The loop runs over the live vector, so a module must not be created or destroyed from within
    // these hooks.
    for (AgentModule* module : m_modules)
        module->started(m_config);
}

void SessionServices::notifyShuttingDown() {
    for (AgentModule* module : m_modules)
        module->shuttingDown();
}

void SessionServices::notifyFirstShown() {
    for (AgentModule* module : m_modules)
        module->firstShown();
}

void SessionServices::notifyFirstActivated() {
    for (AgentModule* module : m_modules)
        module->firstActivated();
}

AgentModule::AgentModule(SessionServices& services)
    : m_services(services) {
    m_services.addModule(*this);
}

AgentModule::~AgentModule() {
    m_services.removeModule(*this);
}
