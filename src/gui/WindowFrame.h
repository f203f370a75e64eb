#pragma once

#include <QFont>
#include <QIcon>
#include <QSize>
#include <QString>

class QWidget;

enum class FrameStyle {
    Dialog,     // title bar with a close box, fixed size
    Sizeable,   // resizable window with minimise and maximise boxes, owned by its parent
    Borderless, // no frame, no title bar, fixed size, kept above other windows
};

enum class Placement {
    ScreenCentre, // centred on the primary screen
    OverParent,   // centred over the parent window when shown (a dialog's own rule)
};

// Gives a secondary window its caption, frame, client area size and the program icon. Closing
// such a window never ends the program; only the main window does.
void setWindowFrame(QWidget& window, const QString& caption, FrameStyle style, QSize clientSize,
                    Placement placement);

// The program icon, the resource ":/icons/zebprinter.png"; the main window and the tray use it
// too.
[[nodiscard]] QIcon programIcon();

// The font "微软雅黑" at a height of `pixelSize` pixels (the family is substituted at start-up
// where it is not installed).
[[nodiscard]] QFont yaHeiFont(int pixelSize);
