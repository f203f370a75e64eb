#pragma once

#include <QString>

// What the print module asks of its windows.
class PrintUi {
public:
    virtual ~PrintUi() = default;

    // Brings the main window back from the tray.
    virtual void restoreFromTray() = 0;
    // "打印出错!打开重复打印吗?" with OK and Cancel; true for OK.
    [[nodiscard]] virtual bool askReprint() = 0;
    // The print-error list, modal.
    virtual void showPrintErrorList() = 0;
    // A notice that needs no answer (jobs held for a printer, AutoReprint=1), one per `key`:
    // shown with `update` false; with `update` true the notice of `key`, while it is still on
    // screen, takes the new text (no second notice comes).
    virtual void showNotice(const QString& /*key*/, const QString& /*text*/, bool /*update*/) {}
    // The number of jobs held for their printers changed (AutoReprint=1).
    virtual void heldJobsChanged(int /*count*/) {}
};
