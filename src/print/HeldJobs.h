#pragma once

#include "print/NetworkPrinter.h"
#include "print/PrintErrorList.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>

class MainLog;

// The jobs held for their printers (AutoReprint=1): the network jobs of the print-error list,
// queued per printer (address and port) in the list's order, oldest first. tick() probes every
// printer that has held jobs on a worker (a connection and, with status requests on, the
// status; never a page), and once a printer takes jobs its held jobs print on the caller's
// thread, oldest first, one per turn of the event loop, each leaving the list only when it
// printed. A failed one stops the queue until the next tick. The queue is the list itself: a
// job reprinted or deleted by hand has left it, so nothing prints twice.
// A timer calls tick(); a test calls tick() itself.
class HeldJobs final {
public:
    enum class PrintResult {
        Printed,     // the printer has it all
        Failed,      // the printer did not take it: still held
        NotPrintable // its page cannot be printed (too tall): it stays in the list, not held
    };
    // Prints the held job `record` as a reprint does.
    using PrintFn = std::function<PrintResult(const PrintErrorRecord& record)>;
    // The held jobs changed: `count` in all (for the tray's tooltip).
    using CountFn = std::function<void(int count)>;
    // The operator's notice for a printer that holds jobs.
    using NoticeFn = std::function<void(const QString& text)>;

    // `list` and `log` must outlive the object.
    HeldJobs(PrintErrorList& list, MainLog& log, PrintFn print);
    ~HeldJobs();
    HeldJobs(const HeldJobs&) = delete;
    HeldJobs& operator=(const HeldJobs&) = delete;

    // Without it (AutoReprint not 1) tick() tries nothing.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void setAskStatus(bool ask) { m_askStatus = ask; }
    void setTimeouts(const NetworkPrinter::Timeouts& timeouts) { m_timeouts = timeouts; }
    void setNoticeFn(NoticeFn notice) { m_notice = std::move(notice); }
    void setCountFn(CountFn count) { m_countChanged = std::move(count); }

    // The printer "address:port" has held jobs: a new job for it joins their queue.
    [[nodiscard]] bool holdsFor(const QString& address, int port) const;
    // A job for the printer was kept with the main-log line `reason`: the operator is told once
    // while the printer holds jobs.
    void jobHeld(const QString& address, int port, const QString& reason);
    // The job `id` stays in the list for the operator but is not held: its page cannot print, and
    // the jobs after it must not wait for it.
    void release(const QString& id);
    // Jobs kept from the last run: one notice per printer.
    void heldFromLastRun();
    // Probes each printer with held jobs whose probe or queue is not under way.
    void tick();

    // Held jobs in all, and for the printer "address:port".
    [[nodiscard]] int count() const;
    [[nodiscard]] int countFor(const QString& printer) const;
    // A printer's probe or queue is under way.
    [[nodiscard]] bool busy() const { return !m_busy.isEmpty(); }

    // The word of a failure's line the notice gives: 缺纸, 盖打开, 出错, 离线, 无法连接 ...
    [[nodiscard]] static QString causeWord(const QString& reason);
    [[nodiscard]] static QString printerOf(const PrintJobFields& job);

private:
    void probed(const QString& printer, const NetworkPrinter::ProbeResult& result);
    void printNext(const QString& printer);
    void notice(const QString& printer, const QString& reason);
    [[nodiscard]] const PrintErrorRecord* oldestFor(const QString& printer) const;
    [[nodiscard]] bool isHeld(const PrintErrorRecord& record) const;

    PrintErrorList& m_list;
    MainLog& m_log;
    PrintFn m_print;
    NoticeFn m_notice;
    CountFn m_countChanged;
    bool m_enabled = false;
    bool m_askStatus = false;
    NetworkPrinter::Timeouts m_timeouts;
    QHash<QString, bool> m_noticed; // printers whose operator was told, until they print
    QHash<QString, int> m_printed;  // jobs printed by the queue under way, per printer
    QHash<QString, bool> m_busy;    // printers being probed or printing their queue
    QSet<QString> m_released;       // ids of jobs in the list that are not held
    QObject m_context;              // the probes' results reach this thread through its events
    QThreadPool m_probes;           // last: waits for the probes before the rest goes
};
