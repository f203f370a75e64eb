#pragma once

#include "print/PrintErrorList.h"
#include "print/PrintErrorStore.h"

#include <QString>

class Clock;
class MainLog;

// Keeps a print-error list across runs through a PrintErrorStore: restores it at start-up,
// writes it at every change, keeps it to the limits (PrintErrorFile) and holds each network job
// in the job file while it is sent. What goes wrong with the files is one main-log line each.
class PrintErrorKeeper final {
public:
    // `list`, `log` and `clock` must outlive the keeper; `stateFolder` ends in "/".
    PrintErrorKeeper(PrintErrorList& list, const QString& stateFolder, MainLog& log,
                     const Clock& clock);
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
    // The job failed: it joins the list, failed now, and the list keeps to its limits.
    void jobFailed(const PrintErrorRecord& record);
    // The job's last byte was written, or it joined the list.
    void endJob() { m_store.endJob(); }

private:
    void restore();
    void save();
    void keepWithinLimits();
    void logDropped(int dropped);

    PrintErrorList& m_list;
    MainLog& m_log;
    const Clock& m_clock;
    PrintErrorStore m_store;
    int m_keptFromLastRun = 0;
    bool m_jobFileFailureLogged = false;
};
