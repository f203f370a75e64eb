/*
 * Gives a fresh thread its own view of mounts or capabilities, runs the test body there and waits
 * for it. Both entry points pass a set-up step to `onThread`, whose error they hand back. The
 * Linux calls used act on the calling thread alone, so they must run inside it, before the body.
 */
#include "support/ConfinedThread.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Runs `setUp` and then `body` on a new thread; setUp's error ends it before the body.
std::optional<std::string> onThread(const std::function<std::optional<std::string>()>& setUp,
                                    const std::function<void()>& body) {
    // Written on the new thread and read only after join(), which orders the two. An exception
    // leaving `body` would end the program through std::terminate.
    std::optional<std::string> error;
    std::thread thread([&] {
        error = setUp();
        if (!error)
            body();
    });
    thread.join();
    return error;
}

} // namespace

std::optional<std::string> ConfinedThread::onSmallDisk(const QString& folder, qint64 bytes,
                                                       const std::function<void()>& body) {
    const QByteArray path = QFile::encodeName(folder);
    return onThread(
        [&]() -> std::optional<std::string> {
            // A mount namespace of this thread's own; private, so the mount stays in it.
            if (::unshare(CLONE_NEWNS) != 0)
                return systemError("no mount namespace of its own (unshare)");
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return systemError("mounts cannot be made private");
            // For 65536 bytes this gives "size=65536,mode=0700".
            const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
            if (::mount("tmpfs", path.constData(), "tmpfs", 0, options.constData()) != 0)
                return systemError("no tmpfs can be mounted");
            return std::nullopt;
        },
        body);
}

std::optional<std::string> ConfinedThread::withPermissions(const std::function<void()>& body) {
    return onThread(
        []() -> std::optional<std::string> {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2]{};
            if (::syscall(SYS_capget, &header, data) != 0)
                return systemError("capget");
            // All three numbers lie below 32 (1, 2 and 3, so the mask is 2 + 4 + 8 = 14), hence
            // they sit in data[0]; version 3 of the interface still needs two elements.
            const unsigned overriding =
                (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
            data[0].effective &= ~overriding;
            if (::syscall(SYS_capset, &header, data) != 0)
                return systemError("capset");
            return std::nullopt;
        },
        body);
}

qint64 ConfinedThread::fillDisk(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 0;
    const QByteArray zeros(4096, '\0');
    qint64 written = 0;
    for (;;) {
        // A short write counts with what it wrote: results of 4096, 4096 and -1 return 8192. The
        // file stays, so the disk remains full afterwards.
        const ssize_t n = ::write(fd, zeros.constData(), static_cast<size_t>(zeros.size()));
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
    return written;
}
