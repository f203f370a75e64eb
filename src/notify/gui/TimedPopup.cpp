#include "notify/gui/TimedPopup.h"

#include "gui/WindowFrame.h"

TForm5::TForm5(QWidget* parent)
    : QDialog(parent) {
    setWindowFrame(*this, QStringLiteral("提示"), FrameStyle::Dialog, QSize(397, 262),
                   Placement::ScreenCentre);
}
