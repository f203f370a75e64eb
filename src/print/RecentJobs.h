#pragma once

#include "print/PrintErrorFile.h"
#include "print/PrintErrorList.h"
#include "print/PrintErrorStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class Clock;

// The network jobs that printed lately, so that the operator can print any of them again (a
// customer's copy, a ticket that came out unreadable): oldest first, each a record as the
// print-error list keeps it (its entry "1<c>address<c>script<c>port<c>width", an id), whose
// time is when the printer acknowledged the job's last byte. At most kLimits: 200 jobs, 24 h,
// 50 MB of file, the oldest dropped first, at load and at each add.
// The list is kept in "recent-jobs.json" in the state folder (0600), in the print-error list's
// file layout under a format of its own; it is written whole and atomically by a worker of its
// own, never on the caller's thread, and a burst of adds is written once, as it stands at its
// end. A failed save is tried again with the next add and at the end. A file that cannot be
// read is moved aside, never emptied; one that cannot even be moved is not written over.
class RecentJobs final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecentJobs)

public:
    static constexpr const char16_t* kFileName = u"recent-jobs.json";
    static constexpr PrintErrorFile::Limits kLimits{qint64(24) * 3600, 200,
                                                    qint64(50) * 1024 * 1024};
    [[nodiscard]] static PrintErrorFile::Kind fileKind(); // "zebprinter recent jobs", "printedAt"

    // Receives the lines of the worker (a save that failed, and the one that ends a failure),
    // on its thread.
    using ReportFn = std::function<void(const QString& line)>;

    // `clock` must outlive the list; `stateFolder` ends in "/".
    RecentJobs(QString stateFolder, const Clock& clock,
               PrintErrorStore::Disk disk = PrintErrorStore::Disk::real());
    // Writes a list still owed, then ends the worker.
    ~RecentJobs() override;

    void setReport(ReportFn report);

    // Reads the file and keeps what is within the limits now; the main-log lines of what went
    // wrong (a file moved aside).
    [[nodiscard]] QStringList load();
    // The job `entry` printed now: the newest record.
    void add(const QString& entry);

    [[nodiscard]] const QList<PrintErrorRecord>& jobs() const { return m_jobs; }
    [[nodiscard]] QString path() const { return m_folder + QString::fromUtf16(kFileName); }

    // Waits until the list as it stands was tried; true when it is on disk.
    [[nodiscard]] bool flush(QString* error = nullptr);

Q_SIGNALS:
    // A job was added (and older ones may have gone).
    void changed();

private:
    void saveLater();
    // Keeps the list to kLimits; the sizes of the jobs are counted once each.
    int prune();
    void runWorker();
    void report(const QString& line); // with m_mutex held

    QString m_folder;
    const Clock& m_clock;
    PrintErrorStore::Disk m_disk;
    QList<PrintErrorRecord> m_jobs;
    QHash<QString, qint64> m_sizes; // PrintErrorFile::storedSize by id
    bool m_writable = true;         // false: the file could not be read nor moved aside

    std::mutex m_mutex;
    std::condition_variable m_changed;
    ReportFn m_report;                               // guarded by m_mutex
    std::optional<QList<PrintErrorRecord>> m_wanted; // asked for, not yet taken
    std::uint64_t m_askedGeneration = 0;
    std::uint64_t m_triedGeneration = 0;
    bool m_saved = true; // the last list tried is on disk
    QString m_lastError;
    bool m_stopping = false;
    std::thread m_worker;
};
