#pragma once

#include "gui/Subsystem.h"

class TEditPrintDataForm;
class TForm6;
class TSetVarForm;

// The editors in the running program: the configuration editor (Form6, "配置文件"), the
// print-data editor ("编辑打印数据") and its command parameter form.
class EditorSubsystem final : public Subsystem {
public:
    explicit EditorSubsystem(const WindowHost& host);
    ~EditorSubsystem() override;

private:
    OwnedWindow<TForm6> Form6;
    OwnedWindow<TEditPrintDataForm> EditPrintDataForm;
    OwnedWindow<TSetVarForm> SetVarForm;
};
