#include "editor/gui/EditPrintDataForm.h"

#include "gui/WindowFrame.h"

TEditPrintDataForm::TEditPrintDataForm(QWidget* parent)
    : QDialog(parent) {
    setWindowFrame(*this, QStringLiteral("编辑打印数据"), FrameStyle::Sizeable, QSize(791, 471),
                   Placement::ScreenCentre);
}
