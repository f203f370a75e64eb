#pragma once

#include "gui/Subsystem.h"
#include "update/UpdateModule.h"
#include "update/UpdateUi.h"

class SessionServices;

// The self-update subsystem in the running program: the update module and its questions. The
// release notes are shown in the timed popup, modal and without a countdown, through the
// services' notice display (a message box captioned "提示" where there is none).
class UpdateSubsystem final : public Subsystem, public UpdateUi {
public:
    UpdateSubsystem(SessionServices& services, const WindowHost& host);

    [[nodiscard]] UpdateModule& module() { return m_module; }

    // UpdateUi
    [[nodiscard]] bool askInstall() override;
    void showReleaseNotes(const QString& text) override;

private:
    WindowHost m_host;
    SessionServices& m_services;
    UpdateModule m_module;
};
