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
    // A notice that needs no answer (jobs held for a printer, AutoReprint=1).
    virtual void showNotice(const QString& /*text*/) {}
    // The number of jobs held for their printers changed (AutoReprint=1).
    virtual void heldJobsChanged(int /*count*/) {}
};
