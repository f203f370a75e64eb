#pragma once

#include <QByteArray>
#include <QString>

namespace Files {

// Replaces `path` with `bytes` whole or not at all: the bytes go to a temporary file beside it,
// which is renamed over the old one only once everything is on disk. A full disk or a crash
// leaves the old file as it was. When the folder refuses a new file but the file itself may be
// written (a writable config.ini in a read-only folder), the file is written in place instead:
// its room is reserved first, then the bytes are written, flushed to disk and read back.
// False with `error` ("<path>: <cause> (<system text>)") on failure.
[[nodiscard]] bool writeWhole(const QString& path, const QByteArray& bytes,
                              QString* error = nullptr);

// The operator's words for a failed file operation on `path` with the system's error number:
// "<path>: 磁盘已满 (No space left on device)"; the system's text alone for a cause without
// words of its own.
[[nodiscard]] QString errorText(const QString& path, int errorNumber);

} // namespace Files
