/*
 * Holds an flock on a file so that one holder runs at a time, and keeps that holder's process ID
 * in the same file. The constructor settles the state: it takes the lock, then empties the file.
 * recordHolder() later writes the ID through the locked descriptor, and the destructor closes it.
 * recordedHolder() works apart from this, reading the file by its path without touching the lock.
 */
#include "base/SingleInstanceLock.h"

#include "base/SystemError.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

QString SingleInstanceLock::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QDir(runtime).exists() ? runtime : QDir::tempPath();
}

namespace {

QString lockPath(const QString& folder) {
    return QDir(folder.isEmpty() ? SingleInstanceLock::defaultFolder() : folder)
        .filePath(QStringLiteral("TORVEK_Net_Print.lock"));
}

} // namespace

int Platform::takeFileLock(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close() may change errno, and the constructor needs the value from flock() to tell a
        // held lock from a real failure.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

SingleInstanceLock::SingleInstanceLock(const QString& folder)
    : m_path(lockPath(folder)) {
    const int fd = Platform::takeFileLock(m_path);
    if (fd < 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            m_state = State::HeldByAnother;
        else
            m_error = m_path + QStringLiteral(": ") + SystemError::text(error);
        return;
    }
    m_fd = fd;
    m_state = State::Acquired;
    // The ID of an earlier holder goes: it would name a process that is not this agent.
    [[maybe_unused]] const bool emptied = ::ftruncate(fd, 0) == 0;
}

bool SingleInstanceLock::recordHolder() {
    // The ID is a hint for the updater; the lock does not depend on it being written.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    // Emptied first so that no digits of a longer text remain: "99" and a line feed written over
    // "123456" would leave "456" behind them.
    return m_fd >= 0 && ::ftruncate(m_fd, 0) == 0 &&
           ::pwrite(m_fd, pid.constData(), static_cast<size_t>(pid.size()), 0) == pid.size();
}

std::optional<qint64> SingleInstanceLock::recordedHolder(const QString& folder) {
    QFile file(lockPath(folder));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // An emptied file has no number to parse, so it gives nullopt like a missing one.
    const qint64 pid = file.read(32).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}
