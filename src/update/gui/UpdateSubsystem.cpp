#include "update/gui/UpdateSubsystem.h"

UpdateSubsystem::UpdateSubsystem(SessionServices& services, const WindowHost& /*host*/)
    : m_module(services) {}
