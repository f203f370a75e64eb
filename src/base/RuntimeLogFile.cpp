#include "base/RuntimeLogFile.h"

#include "base/SystemError.h"

#include "base/LogLine.h"
#include "base/LogTime.h"
#include "base/RegularFile.h"
#include "base/TextCodec.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runtime logs an older version left readable to all become the owner's only.
void makeOlderLogsPrivate(const QString& folder) {
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.txt")}, QDir::Files);
    for (const QFileInfo& info : files) {
        struct stat status {};
        const QByteArray path = QFile::encodeName(info.filePath());
        if (::lstat(path.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
            (status.st_mode & 077) != 0)
            (void)::chmod(path.constData(), status.st_mode & 0700);
    }
}

} // namespace

QString Log::runtimeLogFolder(const QString& appPath) {
    return QDir(appPath).filePath(QStringLiteral("runtimeinfo"));
}

bool Log::writeRuntimeLog(const QString& appPath, const QDateTime& at, const QStringList& lines,
                          QString* error) {
    const QString folder = Log::runtimeLogFolder(appPath);
    QFile file(QDir(folder).filePath(Log::runtimeLogBaseName(at) + QStringLiteral(".txt")));
    QByteArray bytes;
    for (const QString& line : lines) {
        QString encodeError;
        bytes += Text::unicodeToAnsi(Log::cutLine(line), &encodeError) + "\r\n";
        if (!encodeError.isEmpty()) {
            if (error)
                *error = file.fileName() + QStringLiteral(": ") + encodeError;
            return false;
        }
    }
    // The lines hold whole receipts (names, telephone numbers, orders): owner only, from the
    // first byte on, and a file an older version made readable to all is made private too.
    // A link planted at the day's name is refused: the receipts never go to a file elsewhere.
    const int fd = Files::openNoFollow(file.fileName(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0 ||
        !file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        if (error)
            *error = errno == ELOOP
                         ? Files::notRegularFile(file.fileName())
                         : file.fileName() + QStringLiteral(": ") + SystemError::text(errno);
        if (fd >= 0 && !file.isOpen())
            ::close(fd);
        return false;
    }
    makeOlderLogsPrivate(folder);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}
