#pragma once

#include "session/AgentModule.h"

// The notification subsystem: popups, chime and speech, and the monitor window's switch. For
// now it shows the speech-installer download's failure in the status panel (message 1922).
class NotifyModule final : public AgentModule {
public:
    explicit NotifyModule(SessionServices& services);
};
