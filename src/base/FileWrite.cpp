/*
 * Replaces files by writing a temporary file beside the target and renaming it over the target, so
 * that a failure before the rename leaves the old content. writeWhole() and
 * writeWholeThroughLink() sync before the rename, writeUnsynced() does not, and ReplacingFile
 * takes the data in pieces. Where the folder refuses a new file, the three write functions turn to
 * writing into the target itself; ReplacingFile reports the error. The helpers pass their failures
 * on in errno, which failWith() turns into the operator's message.
 */
#include "base/FileWrite.h"

#include "base/RegularFile.h"
#include "base/SystemError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The causes an operator can act on, in their words.
QString causeOf(int errorNumber) {
    switch (errorNumber) {
    case ENOSPC:
        return QStringLiteral("磁盘已满");
    case EDQUOT:
        return QStringLiteral("超出磁盘配额");
    case EFBIG:
        return QStringLiteral("文件太大");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限");
    case EROFS:
        return QStringLiteral("磁盘只读");
    case ENOENT:
        return QStringLiteral("文件夹不存在");
    case ENOTDIR:
        return QStringLiteral("路径中有一段不是文件夹");
    case EISDIR:
        return QStringLiteral("这是一个文件夹");
    case EIO:
        return QStringLiteral("磁盘读写错误");
    // open() with O_NOFOLLOW gives ELOOP when the last part of the path is a link.
    case ELOOP:
        return QStringLiteral("是符号链接，已拒绝");
    default:
        return {};
    }
}

// A file descriptor closed when it goes out of scope.
class Fd final {
public:
    explicit Fd(int fd)
        : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const { return m_fd; }
    // Closes now; false (errno set) when the close reports a late write error.
    bool close() {
        // m_fd is given up before the close, so the destructor cannot close the same number again,
        // even when this close fails.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Loops because pwrite() may take only part: when 4 of 10 bytes are taken, the next round writes
// the other 6 at offset + 4. Empty input succeeds without a call.
bool writeAll(int fd, const QByteArray& bytes, off_t offset) {
    const char* data = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, data, left, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so the caller's message needs one from here.
            if (n == 0)
                errno = EIO;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

bool readsBack(int fd, const QByteArray& bytes) {
    // The extra byte exposes a file that is too long: for 10 expected bytes up to 11 are read, and
    // 11 fail the comparison.
    QByteArray back(bytes.size() + 1, '\0');
    qsizetype got = 0;
    while (got < back.size()) {
        const ssize_t n = ::pread(fd, back.data() + got, static_cast<size_t>(back.size() - got),
                                  static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += n;
    }
    back.truncate(got);
    if (back != bytes) {
        errno = EIO;
        return false;
    }
    return true;
}

// The folder refused a new file: the bytes go into the file itself.
bool overwriteInPlace(const QByteArray& target, const QByteArray& bytes, Files::Access access) {
    // `target` is never a link here (a link is resolved or refused before).
    Fd fd(::open(target.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return false;
    if (access == Files::Access::OwnerOnly && ::fchmod(fd.get(), 0600) != 0)
        return false;
    // Room first: a disk without it refuses here, before the old content is touched.
    if (bytes.size() > st.st_size) {
        // posix_fallocate() returns its error instead of setting errno. EOPNOTSUPP and EINVAL can
        // mean that the file system does not support the reservation, so the write goes on without
        // it.
        const int rc = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes.size()));
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) {
            errno = rc;
            return false;
        }
    }
    // The cut comes after the write and removes the tail of a longer old file: 60 new bytes over
    // 100 old ones leave 60.
    if (!writeAll(fd.get(), bytes, 0) || ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())))
        return false;
    // No old copy remains to fall back on here, so success also requires the sync and a comparison
    // with the intended bytes.
    if (::fsync(fd.get()) != 0 || !readsBack(fd.get(), bytes))
        return false;
    return fd.close();
}

enum class Sync { BeforeRename, No };

// The mode of a file that replaces `target`: the old one's, or what a new file would have; 0600
// for a file of customers' data.
mode_t modeFor(const QByteArray& target, Files::Access access) {
    if (access == Files::Access::OwnerOnly)
        return 0600;
    struct stat st {};
    if (::stat(target.constData(), &st) == 0)
        return st.st_mode & 07777;
    // umask() can be read only by setting it, so the mask is put back at once. A mask of 022 turns
    // 0666 into 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The temporary file beside `target`, renamed over it once written (and, with
// Sync::BeforeRename, on disk).
bool writeBeside(const QByteArray& target, const QByteArray& bytes, Files::Access access,
                 int& createErrno, Sync sync) {
    // Stays 0 unless mkstemp() fails, which lets the callers tell a refused folder from a later
    // failure, whose cause is in errno.
    createErrno = 0;
    // The temporary file shares the target's folder because rename() cannot cross file systems.
    QByteArray name = target + ".XXXXXX";
    Fd fd(::mkstemp(name.data()));
    if (fd.get() < 0) {
        createErrno = errno;
        return false;
    }
    const auto failAndRemove = [&] {
        // unlink() may change errno, which the caller still needs for its message.
        const int saved = errno;
        ::unlink(name.constData());
        errno = saved;
        return false;
    };
    // mkstemp() creates the file with mode 0600, so the wanted mode is set explicitly. The close
    // must succeed before the rename, since it can report a late write error.
    if (::fchmod(fd.get(), modeFor(target, access)) != 0 || !writeAll(fd.get(), bytes, 0) ||
        (sync == Sync::BeforeRename && ::fsync(fd.get()) != 0) || !fd.close())
        return failAndRemove();
    if (::rename(name.constData(), target.constData()) != 0)
        return failAndRemove();
    return true;
}

// Sets `error` to the operator's words for `errorNumber` on `path`; always false.
bool failWith(const QString& path, int errorNumber, QString* error) {
    if (error)
        *error = Files::errorText(path, errorNumber);
    return false;
}

// fsync() of the file or folder `path`.
bool syncPath(const QString& path, int flags, QString* error) {
    Fd fd(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        return failWith(path, errno, error);
    return true;
}

} // namespace

QString Files::errorText(const QString& path, int errorNumber) {
    const QString cause = causeOf(errorNumber);
    if (cause.isEmpty())
        return path + QStringLiteral(": ") + SystemError::text(errorNumber);
    return path + QStringLiteral(": ") +
           SystemError::beside(cause, SystemError::systemText(errorNumber));
}

namespace {

// False with `error` when `path` is a link or no regular file.
bool refuseUnlessRegular(const QString& path, QString* error) {
    const QString refusal = Files::notRegularFile(path);
    if (refusal.isEmpty())
        return true;
    if (error)
        *error = refusal;
    return false;
}

// writeWhole() of `path` into the file `resolved` (the path itself, or where its link leads).
bool writeWholeInto(const QString& path, const QString& resolved, const QByteArray& bytes,
                    QString* error, Files::Access access) {
    const QByteArray target = QFile::encodeName(resolved);
    int createErrno = 0;
    if (writeBeside(target, bytes, access, createErrno, Sync::BeforeRename))
        return true;
    // Only a refused temporary file leads to writing in place, and only over an existing file. A
    // disk that fills up during the write leaves createErrno at 0, so the old file stays and errno
    // is reported.
    const bool folderRefused = createErrno == EACCES || createErrno == EPERM;
    if (!folderRefused || !QFileInfo(resolved).isFile()) {
        return failWith(path, createErrno != 0 ? createErrno : errno, error);
    }
    return overwriteInPlace(target, bytes, access) || failWith(path, errno, error);
}

} // namespace

bool Files::writeWhole(const QString& path, const QByteArray& bytes, QString* error,
                       Access access) {
    return refuseUnlessRegular(path, error) && writeWholeInto(path, path, bytes, error, access);
}

bool Files::writeWholeThroughLink(const QString& path, const QByteArray& bytes, QString* error,
                                  Access access) {
    const QFileInfo info(path);
    // With a link that leads somewhere, the file at its end is replaced and the link stays. A
    // dangling link keeps its own path, so the rename puts the new file in the link's place.
    const QString resolved = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path;
    return writeWholeInto(path, resolved, bytes, error, access);
}

bool Files::writeUnsynced(const QString& path, const QByteArray& bytes, QString* error,
                          Access access) {
    if (!refuseUnlessRegular(path, error))
        return false;
    const QByteArray target = QFile::encodeName(path);
    int createErrno = 0;
    if (writeBeside(target, bytes, access, createErrno, Sync::No))
        return true;
    if (createErrno != EACCES && createErrno != EPERM)
        return failWith(path, createErrno != 0 ? createErrno : errno, error);
    const mode_t mode = access == Access::OwnerOnly ? 0600 : 0666;
    // Unlike overwriteInPlace(), this creates a missing file, empties an existing one first, and
    // neither syncs nor reads back.
    Fd fd(::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0)
        return failWith(path, errno, error);
    // A file left by an earlier run keeps its mode through O_CREAT.
    if (access == Access::OwnerOnly && ::fchmod(fd.get(), 0600) != 0)
        return failWith(path, errno, error);
    if (!writeAll(fd.get(), bytes, 0))
        return failWith(path, errno, error);
    return fd.close() || failWith(path, errno, error);
}

bool Files::syncToDisk(const QString& path, QString* error) {
    // The first sync covers the file's content, the second the folder entry that a rename changes.
    return syncPath(path, O_RDONLY, error) &&
           syncPath(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY, error);
}

Files::ReplacingFile::ReplacingFile(QString path, Access access)
    : m_path(std::move(path))
    , m_access(access) {}

Files::ReplacingFile::~ReplacingFile() {
    cancel();
}

bool Files::ReplacingFile::open(QString* error) {
    // Drops an unfinished earlier run, so the object can be opened again. The target keeps its
    // content until commit() renames over it.
    cancel();
    if (!refuseUnlessRegular(m_path, error))
        return false;
    const QByteArray target = QFile::encodeName(m_path);
    m_temporary = target + ".XXXXXX";
    m_fd = ::mkstemp(m_temporary.data());
    if (m_fd < 0) {
        m_temporary.clear();
        return failWith(m_path, errno, error);
    }
    m_written = 0;
    if (::fchmod(m_fd, modeFor(target, m_access)) != 0) {
        // cancel() closes and unlinks, and either call may change errno.
        const int saved = errno;
        cancel();
        return failWith(m_path, saved, error);
    }
    return true;
}

bool Files::ReplacingFile::write(const char* data, qsizetype size, QString* error) {
    if (m_fd < 0)
        return failWith(m_path, EBADF, error);
    if (!writeAll(m_fd, QByteArray::fromRawData(data, size), static_cast<off_t>(m_written)))
        return failWith(m_path, errno, error);
    // Moves on only after the whole piece is written: pieces of 4 and 6 bytes go to offsets 0 and
    // 4.
    m_written += size;
    return true;
}

bool Files::ReplacingFile::commit(QString* error) {
    if (m_fd < 0)
        return failWith(m_path, EBADF, error);
    // On disk before the rename: a power cut leaves the old file or the whole new one.
    int failure = ::fsync(m_fd) == 0 ? 0 : errno;
    // The descriptor is closed even after a failed sync, and the first error is the one reported.
    if (::close(m_fd) != 0 && failure == 0)
        failure = errno;
    m_fd = -1;
    if (failure == 0 &&
        ::rename(m_temporary.constData(), QFile::encodeName(m_path).constData()) != 0)
        failure = errno;
    if (failure != 0) {
        cancel();
        return failWith(m_path, failure, error);
    }
    // The rename has used up the temporary name; clearing it leaves cancel() nothing to unlink.
    m_temporary.clear();
    return true;
}

// Resets both fields, so a repeated call, or one after a successful commit(), does nothing.
void Files::ReplacingFile::cancel() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(m_temporary.constData());
        m_temporary.clear();
    }
}
