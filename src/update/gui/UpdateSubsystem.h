#pragma once

#include "gui/Subsystem.h"
#include "update/UpdateModule.h"

// The self-update subsystem in the running program (its questions come with the checker).
class UpdateSubsystem final : public Subsystem {
public:
    UpdateSubsystem(SessionServices& services, const WindowHost& host);

private:
    UpdateModule m_module;
};
