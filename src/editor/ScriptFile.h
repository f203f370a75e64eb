#pragma once

#include "base/TextCodec.h"

#include <QString>
#include <QStringList>

// The editor's script files: plain text, one script line per line. Read by the byte-order mark
// (UTF-8 or UTF-16), as GBK without one; written in the encoding they were read in.
struct ScriptFileText {
    QStringList lines;
    TextEncoding encoding = TextEncoding::Ansi;
    QString error; // "<path>: <reason>" when the file could not be read; lines are then empty
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

namespace ScriptFile {

[[nodiscard]] ScriptFileText load(const QString& path);

// Writes every line ended by CR LF. The file is written beside the old one and renamed over
// it, so a failed save leaves the old file whole. False with `error` ("<path>: <reason>").
[[nodiscard]] bool save(const QString& path, const QStringList& lines, TextEncoding encoding,
                        QString* error);

} // namespace ScriptFile
