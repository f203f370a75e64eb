#pragma once

#include <QString>
#include <QStringList>

namespace Log {

// The most characters one line of the main log, of a runtime log file, of the monitor or of a
// popup holds. A window lays out a whole line at every change of it (and a popup's memo at
// every cursor blink), so one frame of megabytes would hold the interface for seconds; the
// record keeps the start of such a line and says how much was left out. A print script of a
// receipt (about 2,000 characters) stays whole.
inline constexpr qsizetype kMaxLineLength = 4096;

// `line` itself when it holds at most `limit` characters; otherwise its first characters (never
// half of a surrogate pair) followed by the note "…(省略 N 个字符)" with the number N of characters
// left out, `limit` characters at most in all when `limit` is longer than the note. A cut line
// is thus not cut again. `limit` must be positive.
[[nodiscard]] QString cutLine(const QString& line, qsizetype limit = kMaxLineLength);

// The most lines one entry of the main log or of the monitor, or one popup text, holds: the
// main log's own limit, so one frame of hundreds of thousands of lines does not hold the
// window while it lays them out (and write hundreds of runtime log files).
inline constexpr int kMaxEntryLines = 1000;

// `lines` with each line cut as cutLine does and, when there are more than `maxLines`, the
// first `maxLines` - 1 of them followed by the line "…(省略 N 行)" with the number N of lines
// left out. `maxLines` must be at least 1.
[[nodiscard]] QStringList cutEntry(QStringList lines, int maxLines = kMaxEntryLines);

} // namespace Log
