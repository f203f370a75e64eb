#pragma once

#include <QByteArray>
#include <QString>

namespace Files {

// Replaces `path` with `bytes` whole or not at all: the bytes go to a temporary file beside it,
// which is renamed over the old one only once everything is on disk. A full disk or a crash
// leaves the old file as it was. False with `error` ("<path>: <reason>") on failure.
[[nodiscard]] bool writeWhole(const QString& path, const QByteArray& bytes,
                              QString* error = nullptr);

} // namespace Files
