#include "print/PrintErrorStore.h"

#include "base/FileWrite.h"
#include "print/PrintErrorFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The bytes of a file far larger than the list may grow are not read into memory.
constexpr qint64 kMaxReadBytes = PrintErrorFile::kMaxBytes * 2;

QString asideName(const QString& path, const QDateTime& now) {
    const QString base =
        path + QStringLiteral(".damaged-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = base + u'-' + QString::number(n);
    return candidate;
}

} // namespace

PrintErrorStore::PrintErrorStore(QString stateFolder)
    : m_folder(std::move(stateFolder))
    , m_worker([this] { runWorker(); }) {}

PrintErrorStore::~PrintErrorStore() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_worker.join(); // after the tasks posted before
}

void PrintErrorStore::runWorker() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty())
            return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_busy = true;
        lock.unlock();
        task();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

void PrintErrorStore::post(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_changed.notify_all();
}

void PrintErrorStore::waitForJobFile() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_tasks.empty() && !m_busy; });
}

void PrintErrorStore::keepAside(const QString& path, const QString& reason, QStringList& problems) {
    const QString aside = asideName(path, QDateTime::currentDateTime());
    if (QFile::rename(path, aside)) {
        problems << QStringLiteral("打印错误记录文件无法读取，已另存为 %1 : %2").arg(aside, reason);
        return;
    }
    problems << QStringLiteral("打印错误记录文件无法读取，也无法另存，本次运行不再写入 : %1 : %2")
                    .arg(path, reason);
    if (path == listPath())
        m_listWritable = false;
    else
        m_jobWritable = false;
}

void PrintErrorStore::readFile(const QString& path, QList<PrintErrorRecord>& records,
                               QStringList& problems) {
    QFile file(path);
    if (!file.exists())
        return;
    if (file.size() > kMaxReadBytes) {
        keepAside(path,
                  QStringLiteral("%1 bytes, more than %2").arg(file.size()).arg(kMaxReadBytes),
                  problems);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        keepAside(path, file.errorString(), problems);
        return;
    }
    const PrintErrorFile::Decoded decoded = PrintErrorFile::decode(file.readAll());
    file.close();
    records += decoded.records;
    if (!decoded.error.isEmpty())
        keepAside(path, decoded.error, problems);
}

PrintErrorStore::Loaded PrintErrorStore::load(const QDateTime& now) {
    waitForJobFile();
    Loaded loaded;
    readFile(listPath(), loaded.records, loaded.problems);
    QList<PrintErrorRecord> cutOff;
    readFile(jobPath(), cutOff, loaded.problems);
    // A crash after the list took the job in and before its file went leaves both.
    for (const PrintErrorRecord& job : cutOff) {
        const bool known = std::any_of(loaded.records.cbegin(), loaded.records.cend(),
                                       [&](const PrintErrorRecord& r) { return r.id == job.id; });
        if (!known)
            loaded.records.append(job);
    }
    loaded.dropped = PrintErrorFile::prune(loaded.records, now);
    return loaded;
}

void PrintErrorStore::forgetCutOffJob() {
    waitForJobFile();
    if (m_jobWritable)
        QFile::remove(jobPath());
}

bool PrintErrorStore::save(const QList<PrintErrorRecord>& records, QString* error) {
    if (!m_listWritable) {
        if (error)
            *error = listPath() + QStringLiteral(": kept as it is, it could not be read");
        return false;
    }
    return Files::writeWhole(listPath(), PrintErrorFile::encode(records), error,
                             Files::Access::OwnerOnly);
}

void PrintErrorStore::beginJob(const PrintErrorRecord& record) {
    if (!m_jobWritable)
        return;
    const std::uint64_t job = ++m_jobNumber;
    post([this, job, path = jobPath(), record] {
        QString error;
        const bool written = Files::writeInPlace(path, PrintErrorFile::encode({record}), &error,
                                                 Files::Access::OwnerOnly);
        {
            std::lock_guard lock(m_mutex);
            m_writtenJob = job;
            m_writeError = written ? QString() : error;
        }
        m_changed.notify_all();
        // From here on the page goes out; the file reaches the disk meanwhile.
        if (written)
            (void)Files::syncToDisk(path);
    });
}

bool PrintErrorStore::jobWritten(QString* error) {
    if (!m_jobWritable) {
        if (error)
            *error = jobPath() + QStringLiteral(": kept as it is, it could not be read");
        return false;
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_writtenJob == m_jobNumber; });
    if (error)
        *error = m_writeError;
    return m_writeError.isEmpty();
}

void PrintErrorStore::endJob() {
    if (m_jobWritable)
        post([path = jobPath()] { QFile::remove(path); });
}
