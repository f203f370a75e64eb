/*
 * Classifies what stands at a path by the name itself and words the refusal for whatever is not a
 * regular file. notRegularFile() joins the two steps, while openNoFollow() leaves the link check
 * to the kernel, at the moment of opening.
 */
#include "base/RegularFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

Files::Entry Files::entryAt(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Entry::Missing;
    if (S_ISLNK(status.st_mode))
        return Entry::Link;
    return S_ISREG(status.st_mode) ? Entry::Regular : Entry::Other;
}

QString Files::notRegularReason(Entry entry) {
    switch (entry) {
    case Entry::Link:
        return QStringLiteral("是符号链接，已拒绝 (a symbolic link, not a file of this folder)");
    case Entry::Other:
        return QStringLiteral("不是普通文件，已拒绝 (not a regular file)");
    case Entry::Missing:
    case Entry::Regular:
        break;
    }
    return {};
}

QString Files::notRegularFile(const QString& path) {
    const QString reason = notRegularReason(entryAt(path));
    return reason.isEmpty() ? reason : path + QStringLiteral(": ") + reason;
}

// The caller owns the descriptor; -1 means failure, with the reason in errno. `mode` counts only
// when `flags` can create a file.
int Files::openNoFollow(const QString& path, int flags, unsigned mode) {
    return ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode));
}
