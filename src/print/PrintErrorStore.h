#pragma once

#include "print/PrintErrorList.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Keeps the print-error list across runs, in the agent's state folder:
//  - "print-errors.json", the whole list, written whole and atomically (0600) at every change;
//  - "print-job.json", the network job being sent: written before its first byte goes out and
//    removed once its last byte was written, so a job cut off by SIGKILL or a power cut is in
//    the list at the next start. A worker thread writes it while the job connects and renders;
//    the first byte waits until the file is written (it then outlives a kill), and the worker
//    goes on to put it on disk (for a power cut) while the page goes out, then removes it when
//    asked. So a job waits for the disk only when writing takes longer than rendering.
// A file that cannot be read is moved aside under another name, never emptied; if it cannot
// even be moved, nothing is written over it for the rest of the run.
class PrintErrorStore final {
public:
    static constexpr const char16_t* kListFileName = u"print-errors.json";
    static constexpr const char16_t* kJobFileName = u"print-job.json";

    // `stateFolder` ends in "/".
    explicit PrintErrorStore(QString stateFolder);
    ~PrintErrorStore();
    PrintErrorStore(const PrintErrorStore&) = delete;
    PrintErrorStore& operator=(const PrintErrorStore&) = delete;

    struct Loaded {
        QList<PrintErrorRecord> records; // kept from the last run, the cut-off job last
        int dropped = 0;                 // too old, or beyond the limits
        QStringList problems;            // main-log lines: files kept aside, unreadable
    };
    // Reads the list and the job that was being sent at the end of the last run, and drops
    // what is too old or too much (PrintErrorFile::prune, at `now`). The caller saves the
    // result and then calls forgetCutOffJob().
    [[nodiscard]] Loaded load(const QDateTime& now);
    // Removes the job file that load() took into the list.
    void forgetCutOffJob();

    // Replaces the list file with `records`. False with `error` when it could not be written
    // (or must not be, see above).
    [[nodiscard]] bool save(const QList<PrintErrorRecord>& records, QString* error);

    // The job about to be sent: starts writing the job file.
    void beginJob(const PrintErrorRecord& record);
    // Waits until the job file of beginJob() is on disk; false with `error` when it failed.
    [[nodiscard]] bool jobWritten(QString* error);
    // The job's last byte was written, or it went into the list: the job file goes.
    void endJob();

    [[nodiscard]] QString listPath() const { return m_folder + QString::fromUtf16(kListFileName); }
    [[nodiscard]] QString jobPath() const { return m_folder + QString::fromUtf16(kJobFileName); }

private:
    void readFile(const QString& path, QList<PrintErrorRecord>& records, QStringList& problems);
    void keepAside(const QString& path, const QString& reason, QStringList& problems);
    // Hands `task` to the worker thread, which runs tasks one after the other.
    void post(std::function<void()> task);
    // Waits until the worker has run every task posted so far.
    void waitForJobFile();
    void runWorker();

    QString m_folder;
    bool m_listWritable = true;
    bool m_jobWritable = true;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks; // guarded by m_mutex
    bool m_busy = false;                       // a task runs; guarded by m_mutex
    bool m_stopping = false;                   // guarded by m_mutex
    std::uint64_t m_jobNumber = 0;             // the last job begun (UI thread)
    std::uint64_t m_writtenJob = 0;            // the last job file written; guarded by m_mutex
    QString m_writeError;                      // its failure; guarded by m_mutex
    std::thread m_worker;
};
