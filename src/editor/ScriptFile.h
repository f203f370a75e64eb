#pragma once

#include "base/TextLines.h"

#include <QString>

// The editor's script files: plain text, one script line per line. Read by the byte-order mark
// (UTF-8 or UTF-16), else as UTF-8 when the bytes are valid UTF-8, else as GBK, as zeb-render
// reads them; written in the encoding they were read in, lines nobody changed byte for byte.
struct ScriptFileText {
    TextLines file;
    QString error; // "<path>: <reason>" when the file could not be read; `file` is then empty
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

namespace ScriptFile {

// The largest script file the editor takes: far more than the tallest receipt needs (100,000
// script lines of a typical 45 bytes are 4.5 MB), far less than the machine's memory.
inline constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

// Reads `path`; a file larger than kMaxBytes (or a device without end) is refused after
// reading at most kMaxBytes + 1 bytes.
[[nodiscard]] ScriptFileText load(const QString& path);

// The refusal of a file that is too large.
[[nodiscard]] QString tooLargeText(const QString& path);

} // namespace ScriptFile
