#pragma once

#include "session/AgentModule.h"

// The self-update subsystem. For now it shows the update checker's progress in the status
// panel (messages 2017 to 2020).
class UpdateModule final : public AgentModule {
public:
    explicit UpdateModule(SessionServices& services);
};
