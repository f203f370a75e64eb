#include "print/PrintErrorKeeper.h"

#include "base/Clock.h"
#include "base/MainLog.h"
#include "print/PrintErrorFile.h"

#include <QSet>

PrintErrorKeeper::PrintErrorKeeper(PrintErrorList& list, const QString& stateFolder, MainLog& log,
                                   const Clock& clock)
    : m_list(list)
    , m_log(log)
    , m_clock(clock)
    , m_store(stateFolder) {
    restore();
    QObject::connect(&m_list, &PrintErrorList::changed, &m_list, [this] { save(); });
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
    if (loaded.dropped > 0 || !loaded.problems.isEmpty() || m_keptFromLastRun > 0) {
        QString error;
        if (!m_store.save(m_list.records(), &error)) {
            m_log.add(QStringLiteral("打印错误记录无法保存 : ") + error);
            return; // the cut-off job stays in its own file until the list holds it
        }
    }
    m_store.forgetCutOffJob();
}

void PrintErrorKeeper::save() {
    QString error;
    if (!m_store.save(m_list.records(), &error))
        m_log.add(QStringLiteral("打印错误记录无法保存 : ") + error);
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

void PrintErrorKeeper::jobFailed(const PrintErrorRecord& record) {
    PrintErrorRecord failed = record;
    failed.failedAt = m_clock.now().toUTC();
    m_list.add(failed);
    keepWithinLimits();
}

// A run of weeks keeps to the limits too: after each new failure the old and the too many go.
void PrintErrorKeeper::keepWithinLimits() {
    QList<PrintErrorRecord> kept = m_list.records();
    const int dropped = PrintErrorFile::prune(kept, m_clock.now());
    if (dropped == 0)
        return;
    QSet<QString> keptIds;
    for (const PrintErrorRecord& record : kept)
        keptIds.insert(record.id);
    m_list.removeIf([&](const PrintErrorRecord& record) { return !keptIds.contains(record.id); });
    logDropped(dropped);
}

void PrintErrorKeeper::logDropped(int dropped) {
    if (dropped > 0)
        m_log.add(QStringLiteral("丢弃了 %1 个打印错误记录 (超过 %2 天，或超出 %3 个 / %4 MB)")
                      .arg(dropped)
                      .arg(PrintErrorFile::kMaxAgeDays)
                      .arg(PrintErrorFile::kMaxJobs)
                      .arg(PrintErrorFile::kMaxBytes / (1024 * 1024)));
}
