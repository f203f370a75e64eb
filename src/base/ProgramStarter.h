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

namespace Platform {

// A program file held open from its check to its start, so that the bytes checked are the
// bytes that run: a file renamed over the path meanwhile changes neither. It is opened without
// following a link and must be a regular file.
class OpenedProgram final {
public:
    explicit OpenedProgram(const QString& path);
    ~OpenedProgram();
    OpenedProgram(const OpenedProgram&) = delete;
    OpenedProgram& operator=(const OpenedProgram&) = delete;

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    // Why it could not be opened, naming the path.
    [[nodiscard]] const QString& error() const { return m_error; }
    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] int descriptor() const { return m_fd; }

    // Starts the open file (not the path) in `workingFolder` with `arguments` and, beside this
    // process's environment, `extraEnvironment` ("NAME=value" entries), without waiting for it
    // and detached from this process. False with `error` when it could not be started.
    [[nodiscard]] bool startDetached(const QStringList& arguments, const QString& workingFolder,
                                     const QStringList& extraEnvironment, QString* error = nullptr,
                                     qint64* pid = nullptr) const;

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};

} // namespace Platform
