#pragma once

class SessionServices;
struct AgentConfig;

// A subsystem's logic. A module registers its commands with the dispatcher and its
// window-message reactions with the router when it is built; this base adds it to the
// services' module list, so that the agent tells it when the agent starts and stops. The
// services must outlive the module.
class AgentModule {
public:
    AgentModule(const AgentModule&) = delete;
    AgentModule& operator=(const AgentModule&) = delete;

    // InitMyApp accepted the parameters and started the session; called in the order the
    // modules were built, before the line "服务开启".
    virtual void started(const AgentConfig& config) { (void)config; }
    // The main window's first showing in this run (files written then, release notes shown).
    virtual void firstShown() {}
    // The main window's first activation, right after its InitMyApp, whatever that did.
    virtual void firstActivated() {}
    // The confirmed close, after the closing line and before the log is saved.
    virtual void shuttingDown() {}

protected:
    explicit AgentModule(SessionServices& services);
    virtual ~AgentModule();

    [[nodiscard]] SessionServices& services() const { return m_services; }

private:
    SessionServices& m_services;
};
