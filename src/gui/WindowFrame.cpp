#include "gui/WindowFrame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

Qt::WindowFlags flagsFor(FrameStyle style) {
    switch (style) {
    case FrameStyle::Dialog:
        return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
               Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
    case FrameStyle::Sizeable:
        // A dialog to the window manager: it belongs to its parent (the main window) and stays
        // in the stacking of the program's other windows.
        return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
               Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    case FrameStyle::Borderless:
        return Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    }
    return Qt::Window;
}

void centreOnScreen(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame(QPoint(), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace

void setWindowFrame(QWidget& window, const QString& caption, FrameStyle style, QSize clientSize,
                    Placement placement) {
    window.setWindowFlags(flagsFor(style));
    window.setWindowTitle(caption);
    window.setWindowIcon(programIcon());
    window.setAttribute(Qt::WA_QuitOnClose, false);
    if (style == FrameStyle::Sizeable)
        window.resize(clientSize);
    else
        window.setFixedSize(clientSize);
    if (placement == Placement::ScreenCentre)
        centreOnScreen(window);
}

QIcon programIcon() {
    // The icon lives in a static library, whose resource objects the linker keeps only when
    // something refers to them.
    static const bool registered = [] {
        Q_INIT_RESOURCE(zebprinter_icons);
        return true;
    }();
    Q_UNUSED(registered);
    return QIcon(QStringLiteral(":/icons/zebprinter.png"));
}

QFont yaHeiFont(int pixelSize) {
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(pixelSize);
    return font;
}
