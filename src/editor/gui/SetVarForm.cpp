#include "editor/gui/SetVarForm.h"

#include "gui/WindowFrame.h"

TSetVarForm::TSetVarForm(QWidget* parent)
    : QDialog(parent) {
    setWindowFrame(*this, QStringLiteral("设置参数"), FrameStyle::Dialog, QSize(423, 304),
                   Placement::OverParent);
}
