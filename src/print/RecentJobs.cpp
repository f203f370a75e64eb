/*
 * Keeps the recent jobs in memory and has a worker thread write them to disk. The caller's side
 * changes m_jobs without a lock; saveLater() hands the list over under m_mutex and raises a
 * generation number, and flush() waits until that generation was tried. load() replaces the list,
 * so it has to come before the first add().
 */
#include "print/RecentJobs.h"

#include "base/Clock.h"

#include <QRegularExpression>

PrintErrorFile::Kind RecentJobs::fileKind() {
    return {QStringLiteral("zebprinter recent jobs"), QStringLiteral("printedAt")};
}

// The thread starts in the last initialiser; m_worker must stay the last member, so that all it
// uses exists by then.
RecentJobs::RecentJobs(QString stateFolder, const Clock& clock, PrintErrorStore::Disk disk)
    : m_folder(std::move(stateFolder))
    , m_clock(clock)
    , m_disk(std::move(disk))
    , m_worker([this] { runWorker(); }) {}

RecentJobs::~RecentJobs() {
    {
        // Without the lock, the worker could miss the wake-up between testing m_stopping and going
        // to sleep, and join() would hang.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

void RecentJobs::setReport(ReportFn report) {
    std::lock_guard lock(m_mutex);
    m_report = std::move(report);
}

void RecentJobs::report(const QString& line) {
    if (m_report)
        m_report(line);
}

QStringList RecentJobs::load() {
    PrintErrorFile::removeTemporaries(
        m_folder, QRegularExpression::escape(QString::fromUtf16(kFileName)), m_disk.remove);
    // Twice the largest file the limits allow: anything larger is not read into memory.
    const PrintErrorFile::Decoded decoded =
        PrintErrorFile::read(path(), fileKind(), kLimits.maxBytes * 2);
    m_jobs = decoded.records;
    QStringList problems;
    if (!decoded.error.isEmpty() &&
        !PrintErrorFile::keepAside(path(), QStringLiteral("最近的小票文件"), decoded.error,
                                   problems))
        m_writable = false;
    if (prune() > 0 || (!decoded.error.isEmpty() && m_writable))
        saveLater();
    return problems;
}

void RecentJobs::add(const QString& entry) {
    m_jobs.append(PrintErrorRecord::make(entry, m_clock.now()));
    (void)prune();
    saveLater();
    Q_EMIT changed();
}

int RecentJobs::prune() {
    const int dropped =
        PrintErrorFile::prune(m_jobs, m_clock.now(), kLimits, [this](const PrintErrorRecord& r) {
            auto size = m_sizes.find(r.id);
            if (size == m_sizes.end())
                size = m_sizes.insert(r.id, PrintErrorFile::storedSize(r));
            return *size;
        });
    // Sizes of dropped jobs linger until they outweigh the live ones: with 200 jobs the table is
    // rebuilt at 401 entries.
    if (dropped > 0 && m_sizes.size() > m_jobs.size() * 2) {
        QHash<QString, qint64> kept;
        for (const PrintErrorRecord& job : std::as_const(m_jobs))
            kept.insert(job.id, m_sizes.value(job.id));
        m_sizes.swap(kept);
    }
    return dropped;
}

void RecentJobs::saveLater() {
    if (!m_writable)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_wanted = m_jobs; // shared, not copied: the worker encodes it
        ++m_askedGeneration;
    }
    m_changed.notify_all();
}

bool RecentJobs::flush(QString* error) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_triedGeneration >= m_askedGeneration; });
    if (!m_saved && error)
        *error = m_lastError;
    return m_saved;
}

// Writes the latest list it was given; a list that failed waits for the next one, or the end.
void RecentJobs::runWorker() {
    std::unique_lock lock(m_mutex);
    std::optional<QList<PrintErrorRecord>> owed;
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || m_wanted.has_value(); });
        std::optional<QList<PrintErrorRecord>> records = std::move(m_wanted);
        // A moved-from optional still holds a value, so without the reset the wait would end at
        // once with an empty list.
        m_wanted.reset();
        if (!records) {
            if (!owed)
                return; // stopping with nothing owed
            records = std::move(owed);
        }
        // Read under the same lock as the list: if an add raises 5 to 6 during the write, only 5
        // counts as tried and flush() waits on.
        const std::uint64_t generation = m_askedGeneration;
        lock.unlock();
        QString error;
        const bool saved =
            m_disk.replace(path(), PrintErrorFile::encode(*records, fileKind()), &error);
        lock.lock();
        // m_saved still holds the previous result here, so a lasting failure is reported once.
        if (!saved && m_saved)
            report(QStringLiteral("最近的小票无法保存 : ") + error);
        else if (saved && !m_saved)
            report(QStringLiteral("最近的小票又能保存了"));
        m_saved = saved;
        m_lastError = error;
        owed = saved ? std::nullopt : std::move(records);
        m_triedGeneration = std::max(m_triedGeneration, generation);
        m_changed.notify_all();
        // A failed write is not repeated here, so a lasting failure cannot hold up the destructor.
        if (m_stopping && !m_wanted)
            return;
    }
}
