#include "editor/gui/ConfigEditor.h"

#include "gui/WindowFrame.h"

TForm6::TForm6(QWidget* parent)
    : QDialog(parent) {
    setWindowFrame(*this, QStringLiteral("配置文件"), FrameStyle::Dialog, QSize(354, 330),
                   Placement::OverParent);
}
