#include "gui/WindowStacking.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace {

// Whether a window of the agent other than `window` is showing and kept above other windows.
bool aWindowIsKeptAbove(const QWidget& window) {
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [&window](const QWidget* other) {
        return other != &window && other->isVisible() &&
               other->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
}

// Puts the hidden `window` into the layer of the windows kept above, or takes it out of it
// once none is showing. Flags change only while the window is hidden.
void joinTheTopLayer(QWidget& window) {
    if (window.isVisible())
        return;
    const bool above = aWindowIsKeptAbove(window);
    if (window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) != above)
        window.setWindowFlag(Qt::WindowStaysOnTopHint, above);
}

void showRaised(QWidget& window, bool activate) {
    joinTheTopLayer(window);
    window.setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    window.show();
    // A window manager places a window that does not take the focus under the focused one;
    // the raise request puts it on top.
    window.raise();
    if (activate)
        window.activateWindow();
}

} // namespace

QWidget* Stacking::ownerFor(QWidget* fallback) {
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible())
        return modal;
    return fallback;
}

void Stacking::showAbove(QWidget& window, bool activate) {
    if (window.isVisible()) {
        window.raise();
        return;
    }
    showRaised(window, activate);
}

int Stacking::execAbove(QDialog& dialog) {
    // Modal before it shows: a window's modality changes only while it is hidden.
    const bool wasModal = dialog.testAttribute(Qt::WA_ShowModal);
    if (!dialog.isVisible()) {
        dialog.setAttribute(Qt::WA_ShowModal, true);
        showRaised(dialog, true);
    }
    const int result = dialog.exec();
    dialog.setAttribute(Qt::WA_ShowModal, wasModal);
    return result;
}
