#pragma once

#include "print/PrintErrorList.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The file format of the kept print errors: a JSON object
//   {"format": "zebprinter print errors", "version": 1,
//    "jobs": [{"id": "<uuid>", "failedAt": "<ISO 8601 UTC>", "entry": "<Base64 of UTF-8>",
//              "cause": "<main-log line>"}, ...]}
// oldest job first. The entry travels as Base64 so that every character of a script comes back
// as it went in, whatever JSON makes of control characters. "cause" is optional (written when
// known): a version 1 reader without it passes it by, so files stay readable both ways. A
// reader of version 1 refuses any other version rather than guess at it.
// A sibling file of jobs (the recent receipts) uses the same layout under a "format" and a time
// key of its own (Kind).
namespace PrintErrorFile {

inline constexpr int kVersion = 1;
inline constexpr int kMaxAgeDays = 7;
inline constexpr int kMaxJobs = 1000;
inline constexpr qint64 kMaxBytes = qint64(50) * 1024 * 1024;

// What a file of jobs is called in its "format" and the key of each job's time.
struct Kind {
    QString format;
    QString timeKey;
};
[[nodiscard]] Kind printErrors(); // "zebprinter print errors", "failedAt"

// How many jobs, how old and how many bytes a file keeps.
struct Limits {
    qint64 maxAgeSeconds;
    qsizetype maxJobs;
    qint64 maxBytes;
};
inline constexpr Limits kPrintErrorLimits{qint64(kMaxAgeDays) * 24 * 3600, kMaxJobs, kMaxBytes};

[[nodiscard]] QByteArray encode(const QList<PrintErrorRecord>& records);
[[nodiscard]] QByteArray encode(const QList<PrintErrorRecord>& records, const Kind& kind);

struct Decoded {
    QList<PrintErrorRecord> records; // every job that could be read, in file order
    QString error;                   // empty when the whole file was sound
};
// Reads what encode() wrote. A file that is not one, of another version, or with a job that
// lacks a field gives an error; the sound jobs of a file with a bad job are still returned.
[[nodiscard]] Decoded decode(const QByteArray& bytes);
[[nodiscard]] Decoded decode(const QByteArray& bytes, const Kind& kind);

// The bytes `record` takes in the file.
[[nodiscard]] qint64 storedSize(const PrintErrorRecord& record);

using SizeFn = std::function<qint64(const PrintErrorRecord&)>;

// Drops the jobs that failed more than kMaxAgeDays before `now`, then the oldest while more
// than kMaxJobs or kMaxBytes remain. The number dropped. `sizeOf` gives a record's storedSize
// (a cache, for a list checked at every failure); a list within the limits is not copied.
[[nodiscard]] int prune(QList<PrintErrorRecord>& records, const QDateTime& now,
                        const SizeFn& sizeOf = storedSize);
// The same with other limits.
[[nodiscard]] int prune(QList<PrintErrorRecord>& records, const QDateTime& now,
                        const Limits& limits, const SizeFn& sizeOf = storedSize);

// Reads the file at `path` (decode): nothing when there is none; an error when it is larger
// than `maxBytes` (then not read into memory), cannot be opened or is not sound.
[[nodiscard]] Decoded read(const QString& path, const Kind& kind, qint64 maxBytes);

// Removes, through `remove`, the temporary files that writes into `folder` cut off by a kill
// leave ("<name>.XXXXXX", six letters and digits), for the files whose names match the regular
// expression `namePattern` whole.
void removeTemporaries(const QString& folder, const QString& namePattern,
                       const std::function<bool(const QString& path, QString* error)>& remove);

// A file that cannot be read is moved aside to "<path>.damaged-<yyyyMMdd-HHmmss>" (a number
// added when that is taken), never emptied. The new name, or empty when it could not be moved.
[[nodiscard]] QString moveAside(const QString& path);

// moveAside() for a file that could not be read (`reason`), with the main-log line of what became
// of it added to `problems`; `what` names the file for the operator ("打印错误记录文件"). False
// when it could not even be moved: then it is not to be written over in this run.
[[nodiscard]] bool keepAside(const QString& path, const QString& what, const QString& reason,
                             QStringList& problems);

} // namespace PrintErrorFile
