#pragma once

#include <QByteArray>
#include <QString>

namespace Files {

// Who may read a file that writeWhole() writes.
enum class Access {
    Default,   // an existing file keeps its permissions; a new one gets the umask's
    OwnerOnly, // 0600, whatever was there before (files that hold customers' data)
};

// Replaces `path` with `bytes` whole or not at all: the bytes go to a temporary file beside it,
// which is renamed over the old one only once everything is on disk. A full disk or a crash
// leaves the old file as it was. With Access::OwnerOnly the temporary file is made 0600 before
// the first byte goes in, so the data is never readable by others. False with `error`
// ("<path>: <reason>") on failure.
[[nodiscard]] bool writeWhole(const QString& path, const QByteArray& bytes,
                              QString* error = nullptr, Access access = Access::Default);

} // namespace Files
