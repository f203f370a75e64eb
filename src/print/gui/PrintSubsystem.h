#pragma once

#include "gui/Subsystem.h"
#include "print/gui/DriverPrinter.h"
#include "print/PrintModule.h"
#include "print/PrintUi.h"

class PrinterList;
class SessionServices;
class RecentJobsWindow;
class TForm4;

// The print subsystem in the running program: the print module, driver printing through the
// platform's print system, the print-error list window (Form4) and the menu's print items
// ("出错处理", "最近的小票", "Memo 打印测试页", "端口打印测试").
class PrintSubsystem final : public Subsystem, public PrintUi {
public:
    // `printers` must outlive the subsystem.
    PrintSubsystem(SessionServices& services, const WindowHost& host, const PrinterList& printers,
                   NetworkPrinter::Timeouts timeouts = {});
    ~PrintSubsystem() override;

    [[nodiscard]] PrintModule& module() { return m_module; }

    // PrintUi
    void restoreFromTray() override;
    [[nodiscard]] bool askReprint() override;
    void showPrintErrorList() override;
    void showNotice(const QString& key, const QString& text, bool update) override;
    void heldJobsChanged(int count) override;

private:
    void N15Click();
    void N16Click();
    void showRecentJobs();

    WindowHost m_host;
    DriverPrinter m_driverPrinter;
    PrintModule m_module;
    OwnedWindow<TForm4> Form4;
    OwnedWindow<RecentJobsWindow> m_recentJobsWindow; // made when first asked for
};
