#include "print/PrintErrorKeeper.h"

#include "base/Clock.h"
#include "base/MainLog.h"
#include "print/PrintErrorFile.h"

#include <QSet>

PrintErrorKeeper::PrintErrorKeeper(PrintErrorList& list, const QString& stateFolder, MainLog& log,
                                   const Clock& clock, PrintErrorStore::Disk disk,
                                   std::chrono::milliseconds retryInterval)
    : m_list(list)
    , m_log(log)
    , m_clock(clock)
    , m_store(stateFolder, std::move(disk), retryInterval) {
    m_store.setReport([this](const QString& line) {
        QMetaObject::invokeMethod(
            &m_context, [this, line] { m_log.add(line); }, Qt::QueuedConnection);
    });
    m_dropLineTimer.setSingleShot(true);
    m_dropLineTimer.setInterval(kDropLineDelayMs);
    QObject::connect(&m_dropLineTimer, &QTimer::timeout, &m_context, [this] { writeDropLine(); });
    restore();
    QObject::connect(&m_list, &PrintErrorList::changed, &m_context, [this] { save(); });
}

PrintErrorKeeper::~PrintErrorKeeper() {
    // The store's last save may still report; its lines have nowhere to go now.
    m_store.setReport({});
}

void PrintErrorKeeper::finish() {
    writeDropLine();
    QString error;
    if (!m_store.flush(&error))
        m_log.add(QStringLiteral("打印错误记录无法保存 : ") + error);
}

void PrintErrorKeeper::restore() {
    const PrintErrorStore::Loaded loaded = m_store.load(m_clock.now());
    for (const QString& problem : loaded.problems)
        m_log.add(problem);
    logDropped(loaded.dropped);
    m_keptFromLastRun = static_cast<int>(loaded.records.size());
    if (m_keptFromLastRun > 0)
        m_log.add(QStringLiteral("保留了上次运行中 %1 个打印失败的作业").arg(m_keptFromLastRun));
    m_list.restore(loaded.records);
    if (loaded.dropped > 0 || !loaded.problems.isEmpty() || m_keptFromLastRun > 0)
        m_store.saveLater(m_list.records());
    // The cut-off jobs' files stay until the list that holds them is on disk.
    m_store.forgetCutOffJob();
}

void PrintErrorKeeper::save() {
    if (!m_holdingSaves)
        m_store.saveLater(m_list.records());
}

PrintErrorRecord PrintErrorKeeper::newJob(const QString& entry) const {
    return PrintErrorRecord::make(entry, m_clock.now());
}

void PrintErrorKeeper::beforeFirstByte() {
    QString error;
    if (m_store.jobWritten(&error)) {
        m_jobFileFailureLogged = false;
    } else if (!m_jobFileFailureLogged) {
        m_jobFileFailureLogged = true;
        m_log.add(QStringLiteral("打印作业无法记入文件 : ") + error);
    }
}

void PrintErrorKeeper::jobFailed(const PrintErrorRecord& record, const QString& cause) {
    PrintErrorRecord failed = record;
    failed.failedAt = m_clock.now().toUTC();
    failed.cause = cause;
    // One save for the job and what the limits drop for it.
    m_holdingSaves = true;
    m_list.add(failed);
    keepWithinLimits();
    m_holdingSaves = false;
    save();
}

// A run of weeks keeps to the limits too: after each new failure the old and the too many go.
void PrintErrorKeeper::keepWithinLimits() {
    QList<PrintErrorRecord> kept = m_list.records();
    const int dropped = PrintErrorFile::prune(
        kept, m_clock.now(), [this](const PrintErrorRecord& r) { return storedSize(r); });
    if (dropped == 0)
        return;
    // prune() keeps the order: the records it dropped are those the walk does not meet in `kept`.
    QSet<QString> droppedIds;
    qsizetype next = 0;
    for (const PrintErrorRecord& record : m_list.records()) {
        if (next < kept.size() && std::as_const(kept).at(next).id == record.id)
            ++next;
        else
            droppedIds.insert(record.id);
    }
    for (const QString& id : std::as_const(droppedIds))
        m_sizes.remove(id);
    m_list.removeIf([&](const PrintErrorRecord& record) { return droppedIds.contains(record.id); });
    m_droppedInBurst += dropped;
    m_dropLineTimer.start(); // again: the line waits for the burst's end
}

qint64 PrintErrorKeeper::storedSize(const PrintErrorRecord& record) {
    auto cached = m_sizes.constFind(record.id);
    if (cached == m_sizes.cend()) {
        // Reprinted jobs leave their sizes behind: the cache keeps to about the list's size.
        if (m_sizes.size() > 2 * m_list.count() + 64)
            m_sizes.clear();
        cached = m_sizes.insert(record.id, PrintErrorFile::storedSize(record));
    }
    return *cached;
}

void PrintErrorKeeper::writeDropLine() {
    m_dropLineTimer.stop();
    logDropped(std::exchange(m_droppedInBurst, 0));
}

void PrintErrorKeeper::logDropped(int dropped) {
    if (dropped > 0)
        m_log.add(QStringLiteral("丢弃了 %1 个打印错误记录 (超过 %2 天，或超出 %3 个 / %4 MB)")
                      .arg(dropped)
                      .arg(PrintErrorFile::kMaxAgeDays)
                      .arg(PrintErrorFile::kMaxJobs)
                      .arg(PrintErrorFile::kMaxBytes / (1024 * 1024)));
}
