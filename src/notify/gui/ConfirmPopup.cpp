#include "notify/gui/ConfirmPopup.h"

#include "gui/WindowFrame.h"

TForm7::TForm7(QWidget* parent)
    : QDialog(parent) {
    setWindowFrame(*this, QString(), FrameStyle::Borderless, QSize(443, 319),
                   Placement::ScreenCentre);
}
