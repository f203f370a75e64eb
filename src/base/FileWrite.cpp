#include "base/FileWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool failWith(const QString& path, int error, QString* text) {
    if (text)
        *text = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    return false;
}

// fsync() of the file or folder `path`.
bool syncPath(const QString& path, int flags, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return failWith(path, errno, error);
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    return synced || failWith(path, syncError, error);
}

} // namespace

bool Files::writeWhole(const QString& path, const QByteArray& bytes, QString* error,
                       Access access) {
    QSaveFile file(path);
    const auto fail = [&] {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    if (access == Access::OwnerOnly &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail();
    // QSaveFile buffers what it is given: the flush reports a full disk, which commit() would
    // miss and rename the short file over the old one.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail();
    if (!file.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

bool Files::writeInPlace(const QString& path, const QByteArray& bytes, QString* error,
                         Access access) {
    const mode_t mode = access == Access::OwnerOnly ? 0600 : 0666;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return failWith(path, errno, error);
    // A file left by an earlier run keeps its mode through O_CREAT.
    if (access == Access::OwnerOnly && ::fchmod(fd, 0600) != 0) {
        const int chmodError = errno;
        ::close(fd);
        return failWith(path, chmodError, error);
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int writeError = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return failWith(path, writeError, error);
        }
        written += n;
    }
    return ::close(fd) == 0 || failWith(path, errno, error);
}

bool Files::syncToDisk(const QString& path, QString* error) {
    return syncPath(path, O_RDONLY, error) &&
           syncPath(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY, error);
}
