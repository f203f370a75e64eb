#pragma once

#include <QString>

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

// `text` with each of its lines (ended by CR LF, CR or LF, which stay as they are) cut as
// cutLine does; `text` itself, without a copy, when no line is too long.
[[nodiscard]] QString cutLines(const QString& text, qsizetype limit = kMaxLineLength);

} // namespace Log
