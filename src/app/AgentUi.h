#pragma once

#include "session/StatusLine.h"

#include <QString>

#include <optional>

// What the agent's start-up asks of the shell's windows (the subsystems have interfaces of
// their own). The main window implements it; tests give a fake.
class AgentUi : public StatusLine {
public:
    // The printer-ID dialog, modal; nullopt when it was not closed with "确定".
    [[nodiscard]] virtual std::optional<QString> askPrinterId() = 0;
    // Ends the application once control is back in the event loop.
    virtual void requestQuit() = 0;
    // The message dialog of a refused or failed parameter fetch.
    virtual void showParameterError(const QString& text) = 0;
};
