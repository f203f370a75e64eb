#pragma once

#include <QString>

// The main window's status bar as the modules see it: panel 0 shows download and update
// status, panel 1 the clock.
class StatusLine {
public:
    static constexpr int kStatusPanel = 0;
    static constexpr int kClockPanel = 1;

    virtual ~StatusLine() = default;
    virtual void setStatusText(int panel, const QString& text) = 0;
};
