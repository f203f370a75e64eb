#pragma once

#include <QString>

// What the agent and the updater write, rename or start in their own folders (the program,
// its backup and staged copy, the downloads, the logs, the saved lists) must be a regular file
// of that folder. A symbolic link planted at one of those names would carry the write, the
// rename or the start to a file elsewhere; such a name is refused, and never followed.
namespace Files {

enum class Entry {
    Missing, // nothing has that name
    Regular, // a regular file
    Link,    // a symbolic link, whether or not it leads anywhere
    Other,   // a folder, a pipe, a device ...
};

// What the name `path` itself is; a link is not followed.
[[nodiscard]] Entry entryAt(const QString& path);

// Why `path` may not be written, renamed or started: "" when it is a regular file or missing,
// else "<path>: 是符号链接，已拒绝 (a symbolic link, not a file of this folder)" or "<path>:
// 不是普通文件，已拒绝 (not a regular file)".
[[nodiscard]] QString notRegularFile(const QString& path);

// The same words without the path, for an entry that is a link or no regular file; "" otherwise.
[[nodiscard]] QString notRegularReason(Entry entry);

// open(2) of `path` that never follows a link at its last name (O_NOFOLLOW, O_CLOEXEC added):
// a link there fails with ELOOP.
[[nodiscard]] int openNoFollow(const QString& path, int flags, unsigned mode = 0);

} // namespace Files
