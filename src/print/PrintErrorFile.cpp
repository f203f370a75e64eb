#include "print/PrintErrorFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

namespace {

const QString kFormatKey = QStringLiteral("format");
const QString kVersionKey = QStringLiteral("version");
const QString kJobsKey = QStringLiteral("jobs");
const QString kIdKey = QStringLiteral("id");
const QString kEntryKey = QStringLiteral("entry");
const QString kCauseKey = QStringLiteral("cause");

// The JSON around one job's Base64 entry: keys, id, time, quotes and commas.
constexpr qint64 kJobOverheadBytes = 110;

QString timeText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

bool readJob(const QJsonValue& value, const QString& timeKey, PrintErrorRecord& record) {
    const QJsonObject job = value.toObject();
    const QString id = job.value(kIdKey).toString();
    const QDateTime failedAt =
        QDateTime::fromString(job.value(timeKey).toString(), Qt::ISODateWithMs);
    const QJsonValue entry = job.value(kEntryKey);
    if (id.isEmpty() || !failedAt.isValid() || !entry.isString())
        return false;
    const auto bytes = QByteArray::fromBase64Encoding(entry.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return false;
    record = {QString::fromUtf8(*bytes), failedAt.toUTC(), id, job.value(kCauseKey).toString()};
    return true;
}

} // namespace

PrintErrorFile::Kind PrintErrorFile::printErrors() {
    return {QStringLiteral("zebprinter print errors"), QStringLiteral("failedAt")};
}

QByteArray PrintErrorFile::encode(const QList<PrintErrorRecord>& records) {
    return encode(records, printErrors());
}

QByteArray PrintErrorFile::encode(const QList<PrintErrorRecord>& records, const Kind& kind) {
    QJsonArray jobs;
    for (const PrintErrorRecord& record : records) {
        QJsonObject job{
            {kIdKey, record.id},
            {kind.timeKey, timeText(record.failedAt)},
            {kEntryKey, QString::fromLatin1(record.entry.toUtf8().toBase64())},
        };
        if (!record.cause.isEmpty())
            job.insert(kCauseKey, record.cause);
        jobs.append(job);
    }
    const QJsonObject file{{kFormatKey, kind.format}, {kVersionKey, kVersion}, {kJobsKey, jobs}};
    return QJsonDocument(file).toJson(QJsonDocument::Compact) + '\n';
}

PrintErrorFile::Decoded PrintErrorFile::decode(const QByteArray& bytes) {
    return decode(bytes, printErrors());
}

PrintErrorFile::Decoded PrintErrorFile::decode(const QByteArray& bytes, const Kind& kind) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {{},
                QStringLiteral("not JSON at byte %1: %2")
                    .arg(parseError.offset)
                    .arg(parseError.errorString())};
    const QJsonObject file = document.object();
    if (file.value(kFormatKey).toString() != kind.format)
        return {{}, QStringLiteral("not a file of \"%1\"").arg(kind.format)};
    const int version = file.value(kVersionKey).toInt(-1);
    if (version != kVersion)
        return {
            {},
            QStringLiteral("version %1, this program reads version %2").arg(version).arg(kVersion)};
    if (!file.value(kJobsKey).isArray())
        return {{}, QStringLiteral("no list of jobs")};
    Decoded decoded;
    const QJsonArray jobs = file.value(kJobsKey).toArray();
    int bad = 0;
    for (const QJsonValue& value : jobs) {
        PrintErrorRecord record;
        if (readJob(value, kind.timeKey, record))
            decoded.records.append(record);
        else
            ++bad;
    }
    if (bad > 0)
        decoded.error = QStringLiteral("%1 of %2 jobs cannot be read").arg(bad).arg(jobs.size());
    return decoded;
}

qint64 PrintErrorFile::storedSize(const PrintErrorRecord& record) {
    const qint64 utf8 = record.entry.toUtf8().size();
    // A cause is a short log line; 3 bytes a character is its longest UTF-8, escapes aside.
    return (utf8 + 2) / 3 * 4 + kJobOverheadBytes + record.cause.size() * 3;
}

int PrintErrorFile::prune(QList<PrintErrorRecord>& records, const QDateTime& now,
                          const SizeFn& sizeOf) {
    return prune(records, now, kPrintErrorLimits, sizeOf);
}

int PrintErrorFile::prune(QList<PrintErrorRecord>& records, const QDateTime& now,
                          const Limits& limits, const SizeFn& sizeOf) {
    const QDateTime oldest = now.toUTC().addSecs(-limits.maxAgeSeconds);
    const QList<PrintErrorRecord>& read = records; // reading never detaches a shared list
    const auto tooOld = [&](const PrintErrorRecord& r) { return r.failedAt < oldest; };
    qint64 bytes = 0;
    bool anyTooOld = false;
    for (const PrintErrorRecord& record : read) {
        anyTooOld = anyTooOld || tooOld(record);
        bytes += sizeOf(record);
    }
    if (!anyTooOld && read.size() <= limits.maxJobs && bytes <= limits.maxBytes)
        return 0;
    const qsizetype before = records.size();
    if (anyTooOld) {
        records.removeIf(tooOld);
        bytes = 0;
        for (const PrintErrorRecord& record : read)
            bytes += sizeOf(record);
    }
    qsizetype first = 0;
    while (first < read.size() && (read.size() - first > limits.maxJobs || bytes > limits.maxBytes))
        bytes -= sizeOf(read.at(first++));
    records.remove(0, first);
    return static_cast<int>(before - records.size());
}

QString PrintErrorFile::moveAside(const QString& path) {
    const QString base = path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + u'-' + QString::number(n);
    return QFile::rename(path, aside) ? aside : QString();
}

PrintErrorFile::Decoded PrintErrorFile::read(const QString& path, const Kind& kind,
                                             qint64 maxBytes) {
    QFile file(path);
    if (!file.exists())
        return {};
    if (file.size() > maxBytes)
        return {{}, QStringLiteral("%1 bytes, more than %2").arg(file.size()).arg(maxBytes)};
    if (!file.open(QIODevice::ReadOnly))
        return {{}, file.errorString()};
    return decode(file.readAll(), kind);
}

void PrintErrorFile::removeTemporaries(
    const QString& folder, const QString& namePattern,
    const std::function<bool(const QString& path, QString* error)>& remove) {
    const QRegularExpression temporary(QRegularExpression::anchoredPattern(
        QStringLiteral("(") + namePattern + QStringLiteral(")\\.[A-Za-z0-9]{6}")));
    const QDir dir(folder);
    for (const QString& file :
         dir.entryList({QStringLiteral("*.??????")}, QDir::Files | QDir::Hidden))
        if (temporary.match(file).hasMatch())
            (void)remove(dir.filePath(file), nullptr);
}
