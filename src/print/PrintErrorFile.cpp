/*
 * Converts lists of print job records to and from a versioned JSON file, and looks after such
 * files on disk. encode() and decode() mirror each other through shared keys and a Kind that
 * supplies the format name and time key. read() puts existence and size checks in front of
 * decode(), and keepAside() renames a file that could not be used and reports the outcome. prune()
 * works on the list in memory and counts on its records being in order, oldest first.
 */
#include "print/PrintErrorFile.h"

#include "base/SystemError.h"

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

// Converting to UTC first makes the text independent of the machine's time zone; readJob() parses
// the same ISO form with milliseconds.
QString timeText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// A value of the wrong JSON type turns into an empty object or string, so missing and mistyped
// fields fail the same checks. The record is assigned only on success, and a missing cause is
// accepted as an empty one.
bool readJob(const QJsonValue& value, const QString& timeKey, PrintErrorRecord& record) {
    const QJsonObject job = value.toObject();
    const QString id = job.value(kIdKey).toString();
    const QDateTime failedAt =
        QDateTime::fromString(job.value(timeKey).toString(), Qt::ISODateWithMs);
    const QJsonValue entry = job.value(kEntryKey);
    // The entry is tested for being a string rather than for being non-empty, so a job with an
    // empty entry still loads.
    if (id.isEmpty() || !failedAt.isValid() || !entry.isString())
        return false;
    // By default Qt skips invalid Base64 characters, which would return an altered entry; aborting
    // makes the job count as unreadable instead.
    const auto bytes = QByteArray::fromBase64Encoding(entry.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return false;
    record = {QString::fromUtf8(*bytes), failedAt.toUTC(), id, job.value(kCauseKey).toString()};
    return true;
}

} // namespace

PrintErrorFile::Kind PrintErrorFile::printErrors() {
    // decode() compares the format text and looks the time up by this key, so changing either
    // makes files already written unreadable.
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
        // An empty cause is left out of the file and reads back as empty, so nothing is lost.
        if (!record.cause.isEmpty())
            job.insert(kCauseKey, record.cause);
        jobs.append(job);
    }
    const QJsonObject file{{kFormatKey, kind.format}, {kVersionKey, kVersion}, {kJobsKey, jobs}};
    return QJsonDocument(file).toJson(QJsonDocument::Compact) + '\n';
}

namespace {

// What is wrong with the JSON text, with Qt's words beside it.
QString jsonWords(const QJsonParseError& error) {
    // Groups Qt's error codes into a few messages; the default branch covers codes not listed.
    const auto words = [&]() -> QString {
        switch (error.error) {
        case QJsonParseError::UnterminatedObject:
        case QJsonParseError::UnterminatedArray:
        case QJsonParseError::UnterminatedString:
        case QJsonParseError::TerminationByNumber:
            return QStringLiteral("文件在中途结束");
        case QJsonParseError::MissingNameSeparator:
        case QJsonParseError::MissingValueSeparator:
            return QStringLiteral("缺少分隔符");
        case QJsonParseError::IllegalValue:
        case QJsonParseError::IllegalNumber:
        case QJsonParseError::IllegalEscapeSequence:
            return QStringLiteral("有无效的值");
        case QJsonParseError::IllegalUTF8String:
            return QStringLiteral("有无效的 UTF-8 文字");
        case QJsonParseError::DeepNesting:
        case QJsonParseError::DocumentTooLarge:
            return QStringLiteral("文件太大或嵌套太深");
        case QJsonParseError::GarbageAtEnd:
            return QStringLiteral("结尾有多余的内容");
        default:
            return QStringLiteral("格式错误");
        }
    };
    return SystemError::beside(words(), error.errorString());
}

} // namespace

PrintErrorFile::Decoded PrintErrorFile::decode(const QByteArray& bytes) {
    return decode(bytes, printErrors());
}

PrintErrorFile::Decoded PrintErrorFile::decode(const QByteArray& bytes, const Kind& kind) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {{},
                QStringLiteral("第 %1 字节处不是 JSON : %2")
                    .arg(parseError.offset)
                    .arg(jsonWords(parseError))};
    // A document whose top level is an array yields an empty object here and is then rejected by
    // the format check.
    const QJsonObject file = document.object();
    if (file.value(kFormatKey).toString() != kind.format)
        return {{}, QStringLiteral("不是 \"%1\" 文件").arg(kind.format)};
    // A version that is missing or not an integer becomes -1, which cannot equal kVersion, and the
    // message then shows -1.
    const int version = file.value(kVersionKey).toInt(-1);
    if (version != kVersion)
        return {{}, QStringLiteral("版本 %1，本程序读取版本 %2").arg(version).arg(kVersion)};
    if (!file.value(kJobsKey).isArray())
        return {{}, QStringLiteral("没有打印任务列表")};
    Decoded decoded;
    const QJsonArray jobs = file.value(kJobsKey).toArray();
    // One bad job does not discard the rest, so a result can carry both records and an error.
    // Callers have to look at both.
    int bad = 0;
    for (const QJsonValue& value : jobs) {
        PrintErrorRecord record;
        if (readJob(value, kind.timeKey, record))
            decoded.records.append(record);
        else
            ++bad;
    }
    // arg() fills the lowest-numbered marker first, so bad goes to %1 and the total to %2,
    // although %2 stands first in the text.
    if (bad > 0)
        decoded.error = QStringLiteral("%2 个打印任务中有 %1 个无法读取").arg(bad).arg(jobs.size());
    return decoded;
}

qint64 PrintErrorFile::storedSize(const PrintErrorRecord& record) {
    // Base64 turns each started group of 3 bytes into 4 characters: 10 bytes give (10 + 2) / 3 * 4
    // = 16. With the fixed overhead added, the result is an estimate rather than an exact size.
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
    // A record exactly at the age limit is kept, since tooOld tests for strictly earlier.
    const QDateTime oldest = now.toUTC().addSecs(-limits.maxAgeSeconds);
    const QList<PrintErrorRecord>& read = records; // reading never detaches a shared list
    const auto tooOld = [&](const PrintErrorRecord& r) { return r.failedAt < oldest; };
    qint64 bytes = 0;
    bool anyTooOld = false;
    for (const PrintErrorRecord& record : read) {
        anyTooOld = anyTooOld || tooOld(record);
        bytes += sizeOf(record);
    }
    // Leaving here, before any non-const access to the list, is what avoids the copy for a list
    // within its limits.
    if (!anyTooOld && read.size() <= limits.maxJobs && bytes <= limits.maxBytes)
        return 0;
    const qsizetype before = records.size();
    if (anyTooOld) {
        records.removeIf(tooOld);
        // read refers to the same list, so this loop sums what is left after the removal.
        bytes = 0;
        for (const PrintErrorRecord& record : read)
            bytes += sizeOf(record);
    }
    // Counts how many records to drop from the front, then removes them in one step. With 1003
    // small records and a limit of 1000, first ends at 3. A single record larger than maxBytes is
    // dropped as well, which can leave the list empty.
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
    // The time stamp has a resolution of one second, so a second file within it gets "-2", the
    // next "-3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + u'-' + QString::number(n);
    // QFile::rename() refuses to overwrite, so if the name is taken after the check, the result is
    // an empty string and neither file is lost.
    return QFile::rename(path, aside) ? aside : QString();
}

bool PrintErrorFile::keepAside(const QString& path, const QString& what, const QString& reason,
                               QStringList& problems) {
    // The return value tells the caller whether path is now free to be written again; a line is
    // added to problems in either case.
    if (const QString aside = moveAside(path); !aside.isEmpty()) {
        problems << what + QStringLiteral("无法读取，已另存为 %1 : %2").arg(aside, reason);
        return true;
    }
    problems << what + QStringLiteral("无法读取，也无法另存，本次运行不再写入 : %1 : %2")
                           .arg(path, reason);
    return false;
}

PrintErrorFile::Decoded PrintErrorFile::read(const QString& path, const Kind& kind,
                                             qint64 maxBytes) {
    QFile file(path);
    // A missing file gives neither records nor an error, the same result as a sound file without
    // jobs.
    if (!file.exists())
        return {};
    if (file.size() > maxBytes)
        return {{}, QStringLiteral("%1 字节，超过 %2").arg(file.size()).arg(maxBytes)};
    if (!file.open(QIODevice::ReadOnly))
        return {{}, SystemError::explained(file.errorString())};
    return decode(file.readAll(), kind);
}

void PrintErrorFile::removeTemporaries(
    const QString& folder, const QString& namePattern,
    const std::function<bool(const QString& path, QString* error)>& remove) {
    // The parentheses keep an alternation in namePattern together: with "a|b" the suffix would
    // otherwise belong to b alone.
    const QRegularExpression temporary(QRegularExpression::anchoredPattern(
        QStringLiteral("(") + namePattern + QStringLiteral(")\\.[A-Za-z0-9]{6}")));
    const QDir dir(folder);
    // The wildcard is a coarse filter for any six characters after a dot; the regular expression
    // then decides. Hidden files are listed too. The result of remove is ignored, so one failure
    // does not stop the others.
    for (const QString& file :
         dir.entryList({QStringLiteral("*.??????")}, QDir::Files | QDir::Hidden))
        if (temporary.match(file).hasMatch())
            (void)remove(dir.filePath(file), nullptr);
}
