#include "print/PrintErrorStore.h"

#include "base/FileWrite.h"
#include "print/PrintErrorFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

// The bytes of a file far larger than the list may grow are not read into memory.
constexpr qint64 kMaxReadBytes = PrintErrorFile::kMaxBytes * 2;

// A job file beside the first one, for a job sent while the first holds a job not yet saved.
QString jobFileName(int number) {
    return number <= 1 ? QString::fromUtf16(PrintErrorStore::kJobFileName)
                       : QStringLiteral("print-job-%1.json").arg(number);
}

// The number of the job file `path` (jobFileName).
int jobFileNumber(const QString& path) {
    static const QString prefix = QStringLiteral("print-job-");
    const QString name = QFileInfo(path).fileName();
    return name.startsWith(prefix) ? name.mid(prefix.size()).chopped(5).toInt() : 1;
}

bool removeFile(const QString& path, QString* error) {
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return true;
    if (error)
        *error = Files::errorText(path, errno);
    return false;
}

} // namespace

PrintErrorStore::Disk PrintErrorStore::Disk::real() {
    return {
        [](const QString& path, const QByteArray& bytes, QString* error) {
            return Files::writeWhole(path, bytes, error, Files::Access::OwnerOnly);
        },
        [](const QString& path, const QByteArray& bytes, QString* error) {
            return Files::writeUnsynced(path, bytes, error, Files::Access::OwnerOnly);
        },
        removeFile,
    };
}

PrintErrorStore::PrintErrorStore(QString stateFolder, Disk disk,
                                 std::chrono::milliseconds retryInterval)
    : m_folder(std::move(stateFolder))
    , m_disk(std::move(disk))
    , m_retryInterval(retryInterval)
    , m_jobPath(jobPath())
    , m_jobWorker([this] { runJobWorker(); })
    , m_listWorker([this] { runListWorker(); })
    , m_syncWorker([this] { runSyncWorker(); }) {}

PrintErrorStore::~PrintErrorStore() {
    // The list worker first: a save it ends with may leave job files to remove.
    {
        std::lock_guard lock(m_mutex);
        m_listStopping = true;
    }
    m_listChanged.notify_all();
    m_listWorker.join();
    {
        std::lock_guard lock(m_mutex);
        m_jobStopping = true;
    }
    m_jobChanged.notify_all();
    m_jobWorker.join(); // after the tasks posted before
    {
        std::lock_guard lock(m_mutex);
        m_syncStopping = true;
    }
    m_syncChanged.notify_all();
    m_syncWorker.join();
}

void PrintErrorStore::runSyncWorker() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_syncChanged.wait(lock, [this] { return m_syncStopping || m_syncJob > m_syncedJob; });
        if (m_syncStopping)
            return;
        const std::uint64_t job = m_syncedJob = m_syncJob;
        const QString path = m_syncPath;
        // A job that ended meanwhile is printed, or in the list: its file needs no disk time.
        if (job <= m_endedJob)
            continue;
        lock.unlock();
        (void)Files::syncToDisk(path);
        lock.lock();
    }
}

void PrintErrorStore::setReport(ReportFn report) {
    std::lock_guard lock(m_mutex);
    m_report = std::move(report);
}

void PrintErrorStore::report(const QString& line) {
    if (m_report)
        m_report(line);
}

void PrintErrorStore::runJobWorker() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_jobChanged.wait(lock, [this] { return m_jobStopping || !m_tasks.empty(); });
        if (m_tasks.empty())
            return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_busy = true;
        lock.unlock();
        task();
        lock.lock();
        m_busy = false;
        m_jobChanged.notify_all();
    }
}

// Saves the latest list it was given; a failed one waits for the next list, the retry
// interval or the end, whichever comes first.
void PrintErrorStore::runListWorker() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        std::optional<QList<PrintErrorRecord>> records;
        std::uint64_t generation = 0;
        if (m_wanted) {
            records = std::move(m_wanted);
            m_wanted.reset();
            generation = m_askedGeneration;
        } else if (m_owed && (m_listStopping || std::chrono::steady_clock::now() >= m_retryAt)) {
            records = m_owed;
            generation = m_owedGeneration;
        } else if (m_listStopping) {
            return;
        } else {
            const auto woken = [this] {
                return m_listStopping || m_wanted.has_value() ||
                       (m_owed && std::chrono::steady_clock::now() >= m_retryAt);
            };
            if (m_owed)
                m_listChanged.wait_until(lock, m_retryAt, woken);
            else
                m_listChanged.wait(lock, woken);
            continue;
        }
        const bool writable = m_listWritable;
        lock.unlock();
        QString error;
        const bool saved =
            writable ? m_disk.replace(listPath(), PrintErrorFile::encode(*records), &error)
                     : (error = listPath() + QStringLiteral(": 无法读取，保留原样"), false);
        lock.lock();
        ++m_attempts;
        m_triedGeneration = std::max(m_triedGeneration, generation);
        if (saved)
            listSaved(generation);
        else
            listFailed(*records, generation, error);
        m_listChanged.notify_all();
        // At the end a failed list had its last try.
        if (!saved && m_listStopping && !m_wanted)
            return;
    }
}

void PrintErrorStore::listSaved(std::uint64_t generation) {
    m_savedGeneration = std::max(m_savedGeneration, generation);
    if (m_owedGeneration <= generation)
        m_owed.reset();
    if (m_failing) {
        m_failing = false;
        report(QStringLiteral("打印错误记录又能保存了 : ") + listPath());
    }
    // The jobs of the held files are in the list on disk now (or were removed from it). A file
    // stays listed until it is gone, so that no new job is written to it meanwhile.
    for (HeldFile& held : m_held) {
        if (held.removing || held.untilSaved > generation)
            continue;
        held.removing = true;
        postLocked([this, path = held.path] {
            removePrintedJob(path);
            std::lock_guard lock(m_mutex);
            std::erase_if(m_held, [&](const HeldFile& h) { return h.path == path; });
            m_heldNumbers.erase(jobFileNumber(path));
        });
    }
}

void PrintErrorStore::listFailed(const QList<PrintErrorRecord>& records, std::uint64_t generation,
                                 const QString& error) {
    if (!m_wanted && generation > m_savedGeneration) {
        m_owed = records;
        m_owedGeneration = generation;
    }
    m_retryAt = std::chrono::steady_clock::now() + m_retryInterval;
    m_lastError = error;
    if (!m_failing) {
        m_failing = true;
        report(QStringLiteral("打印错误记录无法保存 : ") + error +
               QStringLiteral(" (有变化时、每隔 %1 秒和退出时再试)")
                   .arg(std::chrono::duration_cast<std::chrono::seconds>(m_retryInterval).count()));
    }
}

void PrintErrorStore::post(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    postLocked(std::move(task));
}

void PrintErrorStore::postLocked(std::function<void()> task) {
    m_tasks.push_back(std::move(task));
    m_jobChanged.notify_all();
}

void PrintErrorStore::waitForJobWorker() {
    std::unique_lock lock(m_mutex);
    m_jobChanged.wait(lock, [this] { return m_tasks.empty() && !m_busy; });
}

void PrintErrorStore::keepAside(const QString& path, const QString& reason, QStringList& problems) {
    if (PrintErrorFile::keepAside(path, QStringLiteral("打印错误记录文件"), reason, problems))
        return;
    if (path == listPath())
        m_listWritable = false;
    else
        m_jobWritable = false;
}

void PrintErrorStore::readFile(const QString& path, QList<PrintErrorRecord>& records,
                               QStringList& problems) {
    const PrintErrorFile::Decoded decoded =
        PrintErrorFile::read(path, PrintErrorFile::printErrors(), kMaxReadBytes);
    records += decoded.records;
    if (!decoded.error.isEmpty())
        keepAside(path, decoded.error, problems);
}

// Writes cut off by a kill leave "print-errors.json.XXXXXX" or "print-job[-N].json.XXXXXX"
// (mkstemp's six letters and digits).
void PrintErrorStore::removeStaleTemporaries() {
    // The list and every job file, "print-job.json" and "print-job-N.json".
    PrintErrorFile::removeTemporaries(
        m_folder, QStringLiteral("print-(errors|job(-[0-9]+)?)\\.json"), m_disk.remove);
}

// "print-job.json" first, then "print-job-2.json" and on, in order.
QStringList PrintErrorStore::jobFilesOnDisk() const {
    static const QRegularExpression numbered(
        QRegularExpression::anchoredPattern(QStringLiteral("print-job-([0-9]{1,6})\\.json")));
    QList<int> numbers;
    for (const QString& name : QDir(m_folder).entryList({QStringLiteral("print-job*.json")},
                                                        QDir::Files | QDir::Hidden)) {
        if (name == QString::fromUtf16(kJobFileName))
            numbers << 1;
        else if (const QRegularExpressionMatch match = numbered.match(name); match.hasMatch())
            numbers << match.captured(1).toInt();
    }
    std::sort(numbers.begin(), numbers.end());
    QStringList paths;
    for (int number : numbers)
        paths << m_folder + jobFileName(number);
    return paths;
}

PrintErrorStore::Loaded PrintErrorStore::load(const QDateTime& now) {
    waitForJobWorker();
    removeStaleTemporaries();
    Loaded loaded;
    readFile(listPath(), loaded.records, loaded.problems);
    // A crash after the list took a job in and before its file went leaves both.
    for (const QString& path : jobFilesOnDisk()) {
        QList<PrintErrorRecord> cutOff;
        readFile(path, cutOff, loaded.problems);
        (cutOff.isEmpty() ? m_emptyJobFiles : m_cutOffFiles) << path;
        for (const PrintErrorRecord& job : cutOff) {
            const bool known =
                std::any_of(loaded.records.cbegin(), loaded.records.cend(),
                            [&](const PrintErrorRecord& r) { return r.id == job.id; });
            if (!known)
                loaded.records.append(job);
        }
    }
    loaded.dropped = PrintErrorFile::prune(loaded.records, now);
    return loaded;
}

void PrintErrorStore::forgetCutOffJob() {
    if (!m_jobWritable)
        return;
    {
        std::lock_guard lock(m_mutex);
        for (const QString& path : std::as_const(m_cutOffFiles))
            hold(path);
        // An emptied file in a folder that keeps it is left as it is: it holds no job.
        for (const QString& path : std::as_const(m_emptyJobFiles))
            postLocked([this, path] { (void)m_disk.remove(path, nullptr); });
        m_cutOffFiles.clear();
        m_emptyJobFiles.clear();
    }
    waitForJobWorker(); // at start-up: the files that may go now are gone on return
}

void PrintErrorStore::hold(const QString& path) {
    if (m_savedGeneration >= m_askedGeneration && !m_wanted) {
        postLocked([this, path] { removePrintedJob(path); });
        return;
    }
    m_held.push_back({path, m_askedGeneration, false});
    m_heldNumbers.insert(jobFileNumber(path));
}

// The lowest number no held file has: a burst of failures holds many at once.
QString PrintErrorStore::freeJobPath() const {
    int number = 1;
    for (const int held : m_heldNumbers) {
        if (held > number)
            break;
        if (held == number)
            ++number;
    }
    return m_folder + jobFileName(number);
}

void PrintErrorStore::saveLater(const QList<PrintErrorRecord>& records) {
    {
        std::lock_guard lock(m_mutex);
        m_wanted = records;
        ++m_askedGeneration;
    }
    m_listChanged.notify_all();
}

bool PrintErrorStore::flush(QString* error) {
    std::unique_lock lock(m_mutex);
    if (m_savedGeneration >= m_askedGeneration && !m_wanted)
        return true;
    const std::uint64_t attempts = m_attempts;
    m_retryAt = std::chrono::steady_clock::now(); // a list owed is tried now
    m_listChanged.notify_all();
    m_listChanged.wait(lock, [&] {
        return m_attempts > attempts && !m_wanted && m_triedGeneration >= m_askedGeneration;
    });
    if (m_savedGeneration >= m_askedGeneration)
        return true;
    if (error)
        *error = m_lastError;
    return false;
}

bool PrintErrorStore::save(const QList<PrintErrorRecord>& records, QString* error) {
    saveLater(records);
    return flush(error);
}

void PrintErrorStore::beginJob(const PrintErrorRecord& record) {
    if (!m_jobWritable)
        return;
    std::lock_guard lock(m_mutex);
    const std::uint64_t job = ++m_jobNumber;
    m_jobPath = freeJobPath();
    postLocked([this, job, path = m_jobPath, record] {
        if (!jobFileWanted(job, path)) {
            std::lock_guard skippedLock(m_mutex);
            m_writtenJob = std::max(m_writtenJob, job);
            m_writeError.clear();
            return;
        }
        QString error;
        const bool written = m_disk.writeUnsynced(path, PrintErrorFile::encode({record}), &error);
        {
            std::lock_guard writtenLock(m_mutex);
            m_writtenJob = std::max(m_writtenJob, job);
            m_writeError = written ? QString() : error;
            // From here on the page goes out; the file reaches the disk meanwhile.
            if (written) {
                m_syncJob = job;
                m_syncPath = path;
                m_syncChanged.notify_all();
            }
        }
        m_jobChanged.notify_all();
    });
}

// A burst of jobs that fail before their first byte (a printer that refuses them) leaves the
// worker behind: a job that already ended needs its file only while it is held for a list not
// yet on disk.
bool PrintErrorStore::jobFileWanted(std::uint64_t job, const QString& path) {
    std::lock_guard lock(m_mutex);
    if (job > m_endedJob)
        return true;
    const auto held = std::find_if(m_held.cbegin(), m_held.cend(),
                                   [&](const HeldFile& h) { return h.path == path; });
    return held != m_held.cend() && !held->removing && held->untilSaved > m_savedGeneration;
}

bool PrintErrorStore::jobWritten(QString* error) {
    if (!m_jobWritable) {
        if (error)
            *error = jobPath() + QStringLiteral(": 无法读取，保留原样");
        return false;
    }
    std::unique_lock lock(m_mutex);
    m_jobChanged.wait(lock, [this] { return m_writtenJob == m_jobNumber; });
    if (error)
        *error = m_writeError;
    return m_writeError.isEmpty();
}

void PrintErrorStore::endJob(bool kept) {
    if (!m_jobWritable)
        return;
    std::lock_guard lock(m_mutex);
    m_endedJob = m_jobNumber;
    if (kept)
        hold(m_jobPath);
    else
        postLocked([this, path = m_jobPath] { removePrintedJob(path); });
}

// A folder that refuses the removal (read-only) still lets the file be written: a job file of
// no jobs says the same at the next start.
void PrintErrorStore::removePrintedJob(const QString& path) {
    QString error;
    if (m_disk.remove(path, &error))
        return;
    QString emptyError;
    const bool emptied = m_disk.writeUnsynced(path, PrintErrorFile::encode({}), &emptyError);
    std::lock_guard lock(m_mutex);
    if (emptied && m_removeFailureReported)
        return;
    m_removeFailureReported = true;
    if (emptied)
        report(QStringLiteral("打印作业文件无法删除，已清空 : ") + error);
    else
        report(QStringLiteral("打印作业文件无法删除，也无法清空，下次启动时会再次列出 : ") + error +
               QStringLiteral(" ; ") + emptyError);
}
