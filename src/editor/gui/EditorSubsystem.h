#pragma once

#include "gui/Subsystem.h"

class SessionServices;
class TEditPrintDataForm;
class TForm6;
class TSetVarForm;

// The editors in the running program: the configuration editor (Form6, "配置文件", menu item
// N8), whose reload question asks the agent to run InitMyApp again, and the print-data editor
// ("编辑打印数据", N19) with its command parameter form.
class EditorSubsystem final : public Subsystem {
public:
    EditorSubsystem(SessionServices& services, const WindowHost& host);
    ~EditorSubsystem() override;

private:
    OwnedWindow<TForm6> Form6;
    OwnedWindow<TEditPrintDataForm> EditPrintDataForm;
    OwnedWindow<TSetVarForm> SetVarForm;
};
