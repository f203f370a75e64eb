#pragma once

#include "print/PrintErrorList.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

// Keeps the print-error list across runs, in the agent's state folder:
//  - "print-errors.json", the whole list, written whole and atomically (0600) by a worker of its
//    own: the caller hands over the latest list and goes on; a burst of changes is written
//    once, as it stands at the end. A save that fails (a full disk) is owed: tried again with
//    the next change, every retry interval, and once more when the store ends.
//  - "print-job.json", the network job being sent: written before its first byte goes out and
//    removed once its last byte was written, so a job cut off by SIGKILL or a power cut is in
//    the list at the next start. A second worker writes it while the job connects and renders;
//    the first byte waits until the file is written (it then outlives a kill), and a third
//    thread puts it on disk (for a power cut) while the page goes out, so that the next job's
//    file never waits for that; the file is removed when asked. A job file whose job is not yet in
//    a saved list (a job cut off in the last run, a job that failed while the list could not be
//    saved) is held: it stays until a list saved after it is on disk, and the next job goes to
//    another file ("print-job-2.json", ...), so no such job is ever written over. A job file that
//    cannot be removed (a read-only folder) is emptied to a list of no jobs instead, so a job that
//    printed never comes back.
// A file that cannot be read is moved aside under another name, never emptied; if it cannot
// even be moved, nothing is written over it for the rest of the run. The temporary files of
// saves cut off by a kill are removed when the list is read.
class PrintErrorStore final {
public:
    static constexpr const char16_t* kListFileName = u"print-errors.json";
    static constexpr const char16_t* kJobFileName = u"print-job.json";
    static constexpr std::chrono::milliseconds kRetryInterval{10'000};

    // The file operations, each false with `error` on failure; tests put a full disk behind them.
    struct Disk {
        // Replaces a file whole (Files::writeWhole, 0600).
        std::function<bool(const QString& path, const QByteArray& bytes, QString* error)> replace;
        // Replaces a file without waiting for the disk (Files::writeUnsynced, 0600).
        std::function<bool(const QString& path, const QByteArray& bytes, QString* error)>
            writeUnsynced;
        // Removes a file; a file that is not there is removed.
        std::function<bool(const QString& path, QString* error)> remove;

        [[nodiscard]] static Disk real();
    };
    // Receives the main-log lines of the store's workers, on their threads.
    using ReportFn = std::function<void(const QString& line)>;

    // `stateFolder` ends in "/".
    explicit PrintErrorStore(QString stateFolder, Disk disk = Disk::real(),
                             std::chrono::milliseconds retryInterval = kRetryInterval);
    // Writes a list still owed (one more try), then ends the workers.
    ~PrintErrorStore();
    PrintErrorStore(const PrintErrorStore&) = delete;
    PrintErrorStore& operator=(const PrintErrorStore&) = delete;

    // Lines about saves: the first failure of a run of failures, and the save that ends it;
    // a job file that could not be removed. Called on a worker thread, with the store's lock
    // held (so that after setReport() returns, the one before is never called again).
    void setReport(ReportFn report);

    struct Loaded {
        QList<PrintErrorRecord> records; // kept from the last run, the cut-off jobs last
        int dropped = 0;                 // too old, or beyond the limits
        QStringList problems;            // main-log lines: files kept aside, unreadable
    };
    // Reads the list and the jobs that were being sent at the end of the last run, drops what
    // is too old or too much (PrintErrorFile::prune, at `now`) and removes the temporary files
    // of cut-off saves. The caller saves the result and then calls forgetCutOffJob().
    [[nodiscard]] Loaded load(const QDateTime& now);
    // The job files that load() took into the list go once the list asked for last is on disk.
    void forgetCutOffJob();

    // Hands `records` to the list's worker, which writes the latest list it was given.
    void saveLater(const QList<PrintErrorRecord>& records);
    // Waits until the list asked for last was tried (a list owed is tried again now); true
    // when it is on disk, else false with `error`.
    [[nodiscard]] bool flush(QString* error = nullptr);
    // saveLater() and flush().
    [[nodiscard]] bool save(const QList<PrintErrorRecord>& records, QString* error);

    // The job about to be sent: starts writing its job file.
    void beginJob(const PrintErrorRecord& record);
    // Waits until the job file of beginJob() is written; false with `error` when it failed.
    [[nodiscard]] bool jobWritten(QString* error);
    // The job's last byte was written (`kept` false: its file goes), or it joined the list
    // (`kept`: its file stays until a list saved since is on disk).
    void endJob(bool kept = false);

    [[nodiscard]] QString listPath() const { return m_folder + QString::fromUtf16(kListFileName); }
    [[nodiscard]] QString jobPath() const { return m_folder + QString::fromUtf16(kJobFileName); }

private:
    struct HeldFile {
        QString path;
        std::uint64_t untilSaved; // the list generation that holds its job
        bool removing;            // that list is on disk: the file is on its way out
    };

    void readFile(const QString& path, QList<PrintErrorRecord>& records, QStringList& problems);
    void keepAside(const QString& path, const QString& reason, QStringList& problems);
    void removeStaleTemporaries();
    [[nodiscard]] QStringList jobFilesOnDisk() const;
    [[nodiscard]] QString freeJobPath() const; // with m_mutex held
    void hold(const QString& path);            // with m_mutex held
    void report(const QString& line);          // with m_mutex held
    // Hands `task` to the job worker, which runs tasks one after the other.
    void post(std::function<void()> task);
    void postLocked(std::function<void()> task); // with m_mutex held
    // Waits until the job worker has run every task posted so far.
    void waitForJobWorker();
    void runJobWorker();
    void runListWorker();
    void runSyncWorker();
    void removePrintedJob(const QString& path);
    [[nodiscard]] bool jobFileWanted(std::uint64_t job, const QString& path);
    void listSaved(std::uint64_t generation); // with m_mutex held
    void listFailed(const QList<PrintErrorRecord>& records, std::uint64_t generation,
                    const QString& error); // with m_mutex held

    QString m_folder;
    Disk m_disk;
    std::chrono::milliseconds m_retryInterval;
    bool m_listWritable = true;
    bool m_jobWritable = true;
    QStringList m_cutOffFiles;   // read by load(), with jobs in them
    QStringList m_emptyJobFiles; // read by load(), without jobs (emptied, not removable)
    QString m_jobPath;           // the file of the job begun last (UI thread)

    std::mutex m_mutex;
    std::condition_variable m_jobChanged;
    std::condition_variable m_listChanged;
    ReportFn m_report; // guarded by m_mutex

    // The job worker; guarded by m_mutex.
    std::deque<std::function<void()>> m_tasks;
    bool m_busy = false;
    bool m_jobStopping = false;
    std::uint64_t m_jobNumber = 0;  // the last job begun (UI thread)
    std::uint64_t m_writtenJob = 0; // the last job file written
    QString m_writeError;           // its failure
    bool m_removeFailureReported = false;
    std::vector<HeldFile> m_held;
    std::set<int> m_heldNumbers;  // the job file numbers of m_held
    std::uint64_t m_endedJob = 0; // the last job ended (its last byte out, or kept)

    // The list worker; guarded by m_mutex. Each list asked for is one generation.
    std::optional<QList<PrintErrorRecord>> m_wanted; // asked for, not yet taken
    std::uint64_t m_askedGeneration = 0;
    std::uint64_t m_triedGeneration = 0;
    std::uint64_t m_savedGeneration = 0;
    std::uint64_t m_attempts = 0;
    std::optional<QList<PrintErrorRecord>> m_owed; // the last failed list, no newer asked
    std::uint64_t m_owedGeneration = 0;
    std::chrono::steady_clock::time_point m_retryAt;
    bool m_failing = false;
    QString m_lastError;
    bool m_listStopping = false;

    // The sync thread; guarded by m_mutex. Only the latest job's file is worth the wait.
    std::condition_variable m_syncChanged;
    QString m_syncPath;
    std::uint64_t m_syncJob = 0;
    std::uint64_t m_syncedJob = 0;
    bool m_syncStopping = false;

    std::thread m_jobWorker;
    std::thread m_listWorker;
    std::thread m_syncWorker;
};
