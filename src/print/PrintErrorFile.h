#pragma once

#include "print/PrintErrorList.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// The file format of the kept print errors: a JSON object
//   {"format": "zebprinter print errors", "version": 1,
//    "jobs": [{"id": "<uuid>", "failedAt": "<ISO 8601 UTC>", "entry": "<Base64 of UTF-8>",
//              "cause": "<main-log line>"}, ...]}
// oldest job first. The entry travels as Base64 so that every character of a script comes back
// as it went in, whatever JSON makes of control characters. "cause" is optional (written when
// known): a version 1 reader without it passes it by, so files stay readable both ways. A
// reader of version 1 refuses any other version rather than guess at it.
namespace PrintErrorFile {

inline constexpr int kVersion = 1;
inline constexpr int kMaxAgeDays = 7;
inline constexpr int kMaxJobs = 1000;
inline constexpr qint64 kMaxBytes = qint64(50) * 1024 * 1024;

[[nodiscard]] QByteArray encode(const QList<PrintErrorRecord>& records);

struct Decoded {
    QList<PrintErrorRecord> records; // every job that could be read, in file order
    QString error;                   // empty when the whole file was sound
};
// Reads what encode() wrote. A file that is not one, of another version, or with a job that
// lacks a field gives an error; the sound jobs of a file with a bad job are still returned.
[[nodiscard]] Decoded decode(const QByteArray& bytes);

// The bytes `record` takes in the file.
[[nodiscard]] qint64 storedSize(const PrintErrorRecord& record);

using SizeFn = std::function<qint64(const PrintErrorRecord&)>;

// Drops the jobs that failed more than kMaxAgeDays before `now`, then the oldest while more
// than kMaxJobs or kMaxBytes remain. The number dropped. `sizeOf` gives a record's storedSize
// (a cache, for a list checked at every failure); a list within the limits is not copied.
[[nodiscard]] int prune(QList<PrintErrorRecord>& records, const QDateTime& now,
                        const SizeFn& sizeOf = storedSize);

} // namespace PrintErrorFile
