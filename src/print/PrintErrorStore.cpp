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
    : m_folder(std::move(stateFolder)) {}

PrintErrorStore::~PrintErrorStore() {
    waitForJobFile();
}

void PrintErrorStore::waitForJobFile() {
    if (m_jobFile.valid())
        m_jobFile.wait();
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
    waitForJobFile();
    if (!m_jobWritable)
        return;
    m_jobFile = std::async(std::launch::async, [path = jobPath(), record] {
        QString error;
        if (!Files::writeWhole(path, PrintErrorFile::encode({record}), &error,
                               Files::Access::OwnerOnly))
            return error;
        return QString();
    });
}

bool PrintErrorStore::jobWritten(QString* error) {
    if (!m_jobWritable) {
        if (error)
            *error = jobPath() + QStringLiteral(": kept as it is, it could not be read");
        return false;
    }
    if (!m_jobFile.valid())
        return true;
    const QString failure = m_jobFile.get();
    if (error)
        *error = failure;
    return failure.isEmpty();
}

void PrintErrorStore::endJob() {
    waitForJobFile();
    if (m_jobWritable)
        QFile::remove(jobPath());
}
