#include "base/SingleInstanceLock.h"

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

SingleInstanceLock::SingleInstanceLock(const QString& folder)
    : m_path(QDir(folder.isEmpty() ? defaultFolder() : folder)
                 .filePath(QStringLiteral("TORVEK_Net_Print.lock"))) {
    const QByteArray name = QFile::encodeName(m_path);
    const auto failure = [this](int error) {
        m_error = m_path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    };
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        failure(errno);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            m_state = State::HeldByAnother;
        else
            failure(error);
        return;
    }
    m_fd = fd;
    m_state = State::Acquired;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}
