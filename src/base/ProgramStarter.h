#pragma once

#include <QString>
#include <QStringList>

namespace Platform {

// Starts a downloaded program without waiting for it (the updater, the speech installer), only
// a regular file (a symbolic link at its name is refused): its
// executable bit is set first when it lacks one, it runs in `workingFolder` with `arguments` passed
// as they are (no shell, so no text in them can change what runs). False with `error` (naming the
// program and the reason) when it could not be started; `pid`, when given, receives its process ID.
// With `outputFile` its standard output and error are appended to that file instead of being
// inherited (a pipe whose reader goes away would end it at its next line).
[[nodiscard]] bool startDetached(const QString& program, const QStringList& arguments,
                                 const QString& workingFolder, QString* error = nullptr,
                                 qint64* pid = nullptr, const QString& outputFile = QString());

} // namespace Platform
