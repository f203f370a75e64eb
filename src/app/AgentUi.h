#pragma once

#include <QString>

#include <optional>

// What the agent asks of its windows. The main window implements it; tests give a fake.
class AgentUi {
public:
    virtual ~AgentUi() = default;

    // The printer-ID dialog, modal; nullopt when it was not closed with "确定".
    [[nodiscard]] virtual std::optional<QString> askPrinterId() = 0;
    // Ends the application once control is back in the event loop.
    virtual void requestQuit() = 0;
    // The message dialog of a refused or failed parameter fetch.
    virtual void showParameterError(const QString& text) = 0;
    // Panel 0: download status, panel 1: clock.
    virtual void setStatusText(int panel, const QString& text) = 0;
    // Brings the main window back from the tray.
    virtual void restoreFromTray() = 0;
    // "打印出错!打开重复打印吗?" with OK and Cancel; true for OK.
    [[nodiscard]] virtual bool askReprint() = 0;
    // The print-error list, modal.
    virtual void showPrintErrorList() = 0;
};
