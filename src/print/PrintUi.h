#pragma once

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
};
