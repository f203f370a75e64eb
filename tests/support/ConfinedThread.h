#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>

// Runs test code on a thread of its own whose file system differs from the program's; the
// threads it starts inherit the difference. Each returns why it could not be set up (the test
// then skips), or nothing once `body` ran.
namespace ConfinedThread {

// `folder` is a tmpfs of `bytes` bytes, mounted in a mount namespace of the thread's own
// (so nothing outside sees it, and it goes with the thread). Needs CAP_SYS_ADMIN (root).
[[nodiscard]] std::optional<std::string> onSmallDisk(const QString& folder, qint64 bytes,
                                                     const std::function<void()>& body);

// Folder and file permissions hold for the thread even when the program runs as root: the
// capabilities that override them are dropped for it.
[[nodiscard]] std::optional<std::string> withPermissions(const std::function<void()>& body);

// Writes `path` with zeros until the disk refuses; the bytes written.
qint64 fillDisk(const QString& path);

} // namespace ConfinedThread
