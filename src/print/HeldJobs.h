#pragma once

#include "print/NetworkPrinter.h"
#include "print/PrintErrorList.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <mutex>

class MainLog;

// The jobs held for their printers (AutoReprint=1): the network jobs of the print-error list,
// queued per printer (address and port) in the list's order, oldest first. tick() probes every
// printer that has held jobs on a worker (a connection and, with status requests on, the
// status; never a page), and once a printer takes jobs its held jobs print on a worker too,
// oldest first and one at a time, one worker per printer: the page is rendered and sent off the
// caller's thread, which only takes the next job and, once the printer has acknowledged the
// last byte, removes the printed one from the list. A failed one stops the queue until the next
// tick. The queue is the list itself: a job reprinted or deleted by hand has left it, and the job
// a worker is sending is in flight (PrintErrorList::setInFlight), so nothing prints twice.
// A timer calls tick(); a test calls tick() itself.
class HeldJobs final {
public:
    // A held job printed (its printer has it all), on the caller's thread, just before it
    // leaves the list.
    using PrintedFn = std::function<void(const PrintErrorRecord& record)>;
    // The held jobs changed: `count` in all (for the tray's tooltip).
    using CountFn = std::function<void(int count)>;
    // The operator's notice for the printer `printer` that holds jobs: shown once (`update`
    // false), then its text kept true as jobs join the queue (`update` true).
    using NoticeFn = std::function<void(const QString& printer, const QString& text, bool update)>;

    // How long the close waits for a held job on its way to finish by itself before its
    // connection is cut (a cut job stays held).
    static constexpr int kFinishAtCloseMs = 1000;

    // `list` and `log` must outlive the object.
    HeldJobs(PrintErrorList& list, MainLog& log, PrintedFn printed);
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
    // while the printer holds jobs, and the notice's count follows.
    void jobHeld(const QString& address, int port, const QString& reason);
    // The job `id` stays in the list for the operator but is not held: its page cannot print, and
    // the jobs after it must not wait for it.
    void release(const QString& id);
    // Jobs kept from the last run: one notice per printer.
    void heldFromLastRun();
    // Probes each printer with held jobs whose probe or queue is not under way.
    void tick();
    // The program closes: no job is taken any more; a job on its way gets kFinishAtCloseMs to
    // finish (a printed one leaves the list), then its connection is cut.
    void stop();

    // Held jobs in all, and for the printer "address:port".
    [[nodiscard]] int count() const;
    [[nodiscard]] int countFor(const QString& printer) const;
    // A printer's probe or queue is under way.
    [[nodiscard]] bool busy() const { return !m_busy.isEmpty(); }

    // The word of a failure's line the notice gives: 缺纸, 盖打开, 出错, 离线, 无法连接 ...
    [[nodiscard]] static QString causeWord(const QString& reason);
    [[nodiscard]] static QString printerOf(const PrintJobFields& job);

private:
    enum class SendResult {
        Printed,     // the printer has it all
        Failed,      // the printer did not take it: still held
        NotPrintable // its page cannot be printed (too tall): it stays in the list, not held
    };

    void probed(const QString& printer, const NetworkPrinter::ProbeResult& result);
    // Takes the printer's oldest held job and hands it to a worker.
    void sendNext(const QString& printer);
    // On the worker: renders and sends `job`.
    [[nodiscard]] SendResult send(const PrintJobFields& job, bool askStatus,
                                  const NetworkPrinter::Timeouts& timeouts);
    void sent(const QString& printer, const QString& id, SendResult result);
    void queueEnded(const QString& printer);
    void notice(const QString& printer, const QString& reason);
    [[nodiscard]] QString noticeText(const QString& printer) const;
    [[nodiscard]] const PrintErrorRecord* oldestFor(const QString& printer) const;
    [[nodiscard]] bool isHeld(const PrintErrorRecord& record) const;
    // Passes a worker's line to the log's thread.
    void report(const QString& line);

    PrintErrorList& m_list;
    MainLog& m_log;
    PrintedFn m_printedFn;
    NoticeFn m_notice;
    CountFn m_countChanged;
    bool m_enabled = false;
    bool m_askStatus = false;
    bool m_stopping = false;
    NetworkPrinter::Timeouts m_timeouts;
    QHash<QString, QString> m_noticed; // the cause word told, per printer, until it prints
    QHash<QString, int> m_printed;     // jobs printed by the queue under way, per printer
    QHash<QString, bool> m_busy;       // printers being probed or printing their queue
    QSet<QString> m_released;          // ids of jobs in the list that are not held
    std::mutex m_sendingMutex;
    QSet<NetworkPrinter*> m_sending; // the workers' printers on their way; guarded by the mutex
    QObject m_context;               // the workers' results reach this thread through its events
    QThreadPool m_workers;           // last: waits for the workers before the rest goes
};
