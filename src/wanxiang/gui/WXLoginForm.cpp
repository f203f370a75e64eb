#include "wanxiang/gui/WXLoginForm.h"

#include "gui/WindowFrame.h"

TWXLoginForm::TWXLoginForm(QWidget* parent)
    : QDialog(parent) {
    setWindowFrame(*this, QStringLiteral("万象登录"), FrameStyle::Dialog, QSize(276, 268),
                   Placement::OverParent);
}
