#pragma once

#include "gui/Subsystem.h"
#include "notify/NotifyModule.h"

class Monitor;
class TForm5;
class TForm7;
class TJK_Form;

// The notification subsystem in the running program: its module, the monitor window (JK_Form)
// and its switch "数据监控", the timed popup (Form5) and the confirm popup (Form7).
class NotifySubsystem final : public Subsystem {
public:
    NotifySubsystem(SessionServices& services, const WindowHost& host);
    ~NotifySubsystem() override;

private:
    NotifyModule m_module;
    OwnedWindow<TJK_Form> JK_Form;
    OwnedWindow<TForm5> Form5;
    OwnedWindow<TForm7> Form7;
};
