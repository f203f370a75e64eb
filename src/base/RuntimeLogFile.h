#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace Log {

// Writes main-log lines to AppPath + "runtimeinfo/" + "yyyy-MM-dd HHmmss.txt": each line cut as
// Log::cutLine cuts and ended by CR LF, in the ANSI code page, without a byte-order mark. A
// second save within the same second appends to that file, so no line is ever replaced. The
// files are readable by their owner only (0600); older ones in the folder are made so too.
// Returns false (with `error` set) when the folder or file cannot be written.
[[nodiscard]] bool writeRuntimeLog(const QString& appPath, const QDateTime& at,
                                   const QStringList& lines, QString* error = nullptr);

// The folder the runtime log files go to ("runtimeinfo" in the program folder).
[[nodiscard]] QString runtimeLogFolder(const QString& appPath);
} // namespace Log
