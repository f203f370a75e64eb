#pragma once

#include "print/PrintErrorList.h"
#include "print/PrintErrorStore.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class Clock;
class MainLog;

// Keeps a print-error list across runs through a PrintErrorStore: restores it at start-up,
// hands it to the store's worker at every change (a burst of failures costs the window's thread
// no disk time), keeps it to the limits (PrintErrorFile) and holds each network job in the job
// file while it is sent. What goes wrong with the files is one main-log line each; the jobs
// dropped for the limits during a burst are one line once the burst is over.
class PrintErrorKeeper final {
public:
    // Quiet time after the last drop before its line is written.
    static constexpr int kDropLineDelayMs = 500;

    // `list`, `log` and `clock` must outlive the keeper; `stateFolder` ends in "/".
    PrintErrorKeeper(PrintErrorList& list, const QString& stateFolder, MainLog& log,
                     const Clock& clock, PrintErrorStore::Disk disk = PrintErrorStore::Disk::real(),
                     std::chrono::milliseconds retryInterval = PrintErrorStore::kRetryInterval);
    ~PrintErrorKeeper();
    PrintErrorKeeper(const PrintErrorKeeper&) = delete;
    PrintErrorKeeper& operator=(const PrintErrorKeeper&) = delete;

    // The jobs kept from the last run, now in the list (0 when none).
    [[nodiscard]] int keptFromLastRun() const { return m_keptFromLastRun; }

    // A record of the network job `entry`, tried now.
    [[nodiscard]] PrintErrorRecord newJob(const QString& entry) const;
    // The job is about to be sent: its file is being written.
    void beginJob(const PrintErrorRecord& record) { m_store.beginJob(record); }
    // Its first byte is due: waits until the file is written (a failure is logged once until
    // writing works again; the job goes out all the same).
    void beforeFirstByte();
    // The job failed: it joins the list, failed now with `cause`, and the list keeps to its
    // limits.
    void jobFailed(const PrintErrorRecord& record, const QString& cause = QString());
    // The job's last byte was written, or (`kept`) it joined the list.
    void endJob(bool kept) { m_store.endJob(kept); }

    // The agent closes: the drop line of a burst is written, and the list is on disk (a save
    // still owed is tried once more, and its failure logged).
    void finish();
    // Waits until the list as it stands is on disk; false when it could not be written.
    [[nodiscard]] bool waitUntilSaved() { return m_store.flush(); }

private:
    void restore();
    void save();
    void keepWithinLimits();
    void logDropped(int dropped);
    void writeDropLine();
    [[nodiscard]] qint64 storedSize(const PrintErrorRecord& record);

    PrintErrorList& m_list;
    MainLog& m_log;
    const Clock& m_clock;
    PrintErrorStore m_store;
    QObject m_context; // the store's lines reach the log through its thread's events
    QTimer m_dropLineTimer;
    int m_droppedInBurst = 0;
    QHash<QString, qint64> m_sizes; // storedSize by id: the limits are checked at every failure
    bool m_holdingSaves = false;    // a failure and its drops are saved as one change
    int m_keptFromLastRun = 0;
    bool m_jobFileFailureLogged = false;
};
