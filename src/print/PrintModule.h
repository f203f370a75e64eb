#pragma once

#include "print/HeldJobs.h"
#include "print/NetworkPrinter.h"
#include "print/PageCanvas.h"
#include "print/PrintErrorKeeper.h"
#include "print/PrintErrorList.h"
#include "print/RecentJobs.h"
#include "session/AgentModule.h"

#include <QString>
#include <QTimer>

#include <optional>

struct Command;
class DriverPrinting;
class PrinterList;
class PrintUi;

// The print subsystem: owns the page canvas (Image1), the network printer and the print-error
// list; carries out command 1 (network print) and command 3 (driver print), lists the installed
// printers at start-up and offers the menu's test prints. The print-error list is kept in the
// state folder (PrintErrorKeeper): read when the module is built, written at every change, and
// every network job is in the job file while it is being sent.
class PrintModule final : public AgentModule {
public:
    // `ui`, `printers` and `driver` must outlive the module.
    PrintModule(SessionServices& services, PrintUi& ui, const PrinterList& printers,
                DriverPrinting& driver, NetworkPrinter::Timeouts timeouts = {});
    ~PrintModule() override;

    void started(const AgentConfig& config) override;
    // Offers the list of the jobs kept from the last run, with the question a failure asks.
    void firstActivated() override;
    void shuttingDown() override;

    [[nodiscard]] bool MyPrintImage(const QString& PrinterIP, const QString& Info, int PrinterPort,
                                    int ImageW, int ImageH);
    // Driver printing on Image1; throws PrintError.
    void MyPrint(const QString& PrnName, const QString& Info, int ImageW);
    // Renders on Image1 and returns the page height; a failure is logged as one line.
    [[nodiscard]] int GetAImageFromInfo(const QString& Info, int ImageW, int ImageH);

    // "Memo 打印测试页": the main log's text, line breaks removed, on the selected driver
    // printer. Throws PrintError.
    void printTestPage();
    // "端口打印测试": `answer` is "IP:Port"; the main log's text goes to that network printer.
    // The error text when the port is not a number; nothing when the page went out or failed
    // (a failed print has its own log line).
    [[nodiscard]] std::optional<QString> printPortTest(const QString& answer);
    // What the printer of the last port test said of its status ("打印机状态 : 正常"); empty
    // when status requests are off (PrinterStatus) or the printer was not reached.
    [[nodiscard]] QString portTestStatus() const;

    [[nodiscard]] PrintErrorList& printErrors() { return m_printErrors; }
    // The network jobs that printed lately (command 1 and reprints; not the port test's log).
    [[nodiscard]] RecentJobs& recentJobs() { return m_recentJobs; }
    // Prints a recent job's entry again as a new network job: true when the printer has it
    // (it is then the newest recent job); a failure joins the print-error list with its line.
    [[nodiscard]] bool printAgain(const QString& entry);
    // The jobs held for their printers; empty without AutoReprint=1.
    [[nodiscard]] HeldJobs& heldJobs() { return m_heldJobs; }
    // Waits until the print-error list as it stands is on disk.
    [[nodiscard]] bool waitUntilSaved() { return m_errorKeeper.waitUntilSaved(); }
    // The printer named by the last command 3.
    [[nodiscard]] QString NowPrinterName() const { return m_nowPrinterName; }

private:
    void logPrinters();
    void keepRecentJobs();
    void offerReprint();
    [[nodiscard]] bool printJournaled(const PrintErrorRecord& record);
    void networkPrint(const Command& command);
    // AutoReprint=1: a new job for a printer with held jobs joins their queue unprinted.
    void holdBehindQueue(const PrintErrorRecord& record, const PrintJobFields& job);
    void driverPrint(const Command& command);

    PrintUi& m_ui;
    const PrinterList& m_printers;
    DriverPrinting& m_driver;
    PageCanvas m_canvas;
    NetworkPrinter m_networkPrinter;
    PrintErrorList m_printErrors;
    PrintErrorKeeper m_errorKeeper; // after m_printErrors, which it fills
    RecentJobs m_recentJobs;
    QString m_nowPrinterName;
    bool m_offeringReprint = false; // the reprint question or the list is on screen
    bool m_autoReprint = false;
    HeldJobs m_heldJobs; // after m_printErrors and m_networkPrinter, which it uses
    QTimer m_retryTimer;
};
