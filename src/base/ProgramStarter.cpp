#include "base/ProgramStarter.h"

#include "base/RegularFile.h"
#include "base/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <vector>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

bool Platform::startDetached(const QString& program, const QStringList& arguments,
                             const QString& workingFolder, QString* error, qint64* pid,
                             const QString& outputFile) {
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = program + QStringLiteral(": ") + reason;
        return false;
    };
    QFile file(program);
    // Only a regular file is started: a link planted at a downloaded program's name would
    // start whatever it leads to.
    const Files::Entry entry = Files::entryAt(program);
    if (entry == Files::Entry::Missing)
        return fail(QStringLiteral("文件不存在"));
    if (entry != Files::Entry::Regular)
        return fail(Files::notRegularReason(entry));
    // Only a file that cannot be run yet is changed: a program in a folder the caller may not
    // write (a read-only program folder) still starts.
    if (!QFileInfo(program).isExecutable() &&
        !file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser))
        return fail(SystemError::explained(file.errorString()));
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!outputFile.isEmpty()) {
        process.setStandardOutputFile(outputFile, QIODevice::Append);
        process.setStandardErrorFile(outputFile, QIODevice::Append);
    }
    if (!process.startDetached(pid))
        return fail(process.errorString());
    return true;
}

namespace {

// One read of `size` bytes, again when a signal broke it off; true when all came.
bool readExactly(int fd, void* data, size_t size) {
    ssize_t n = 0;
    do
        n = ::read(fd, data, size);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(size);
}

// NUL-ended copies of `texts` and the pointer array execve wants.
struct CStrings {
    explicit CStrings(const QStringList& texts) {
        for (const QString& text : texts)
            bytes.push_back(QFile::encodeName(text));
        for (QByteArray& item : bytes)
            pointers.push_back(item.data());
        pointers.push_back(nullptr);
    }
    std::vector<QByteArray> bytes;
    std::vector<char*> pointers;
};

// In the detached grandchild: only async-signal-safe calls. Starts `fd`; on failure the reason
// (errno) goes to `report`.
[[noreturn]] void execDescriptor(int fd, const char* folder, char* const* argv, char* const* envp,
                                 int report) {
    sigset_t none;
    ::sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0)
        ::dup2(devNull, STDIN_FILENO);
    // A script's interpreter opens the program through /dev/fd: the descriptor must stay open
    // across the start; an ELF program is read before it closes.
    if (::chdir(folder) == 0 && ::fcntl(fd, F_SETFD, 0) == 0)
        ::fexecve(fd, argv, envp);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

} // namespace

Platform::OpenedProgram::OpenedProgram(const QString& path)
    : m_path(path) {
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = path + QStringLiteral(": ") +
                  (errno == ELOOP ? QStringLiteral("a symbolic link, not a program file")
                                  : SystemError::systemText(errno));
        return;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_error = path + QStringLiteral(": not a regular file");
        ::close(m_fd);
        m_fd = -1;
    }
}

Platform::OpenedProgram::~OpenedProgram() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Platform::OpenedProgram::startDetached(const QStringList& arguments,
                                            const QString& workingFolder,
                                            const QStringList& extraEnvironment, QString* error,
                                            qint64* pid) const {
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = m_path + QStringLiteral(": ") + reason;
        return false;
    };
    if (m_fd < 0) {
        if (error)
            *error = m_error; // names the path already
        return false;
    }
    struct stat info {};
    // Only a file that cannot be run yet is changed (as startDetached does).
    if (::fstat(m_fd, &info) != 0 ||
        (!(info.st_mode & S_IXUSR) && ::fchmod(m_fd, info.st_mode | S_IXUSR) != 0))
        return fail(SystemError::systemText(errno));
    // Everything the children use is made before the fork.
    const CStrings argv(QStringList{m_path} + arguments);
    const CStrings envp(QProcessEnvironment::systemEnvironment().toStringList() + extraEnvironment);
    const QByteArray folder = QFile::encodeName(workingFolder);
    // The first child reports the program's ID on one pipe; the program, only when it could
    // not be started, its reason on the other (which its start closes).
    int ids[2];
    int reasons[2];
    if (::pipe2(ids, O_CLOEXEC) != 0)
        return fail(SystemError::systemText(errno));
    if (::pipe2(reasons, O_CLOEXEC) != 0) {
        const int pipeError = errno;
        ::close(ids[0]);
        ::close(ids[1]);
        return fail(SystemError::systemText(pipeError));
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // The first child only forks the program, so that nobody waits for it.
        ::close(ids[0]);
        ::close(reasons[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0)
            execDescriptor(m_fd, folder.constData(), argv.pointers.data(), envp.pointers.data(),
                           reasons[1]);
        [[maybe_unused]] const ssize_t written = ::write(ids[1], &grandchild, sizeof grandchild);
        ::_exit(grandchild > 0 ? 0 : 1);
    }
    const int forkError = errno;
    ::close(ids[1]);
    ::close(reasons[1]);
    pid_t started = -1;
    int startError = 0;
    const bool gotPid = child > 0 && readExactly(ids[0], &started, sizeof started) && started > 0;
    const bool failed = gotPid && readExactly(reasons[0], &startError, sizeof startError);
    ::close(ids[0]);
    ::close(reasons[0]);
    if (child < 0)
        return fail(SystemError::systemText(forkError));
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (!gotPid)
        return fail(QStringLiteral("cannot start a process"));
    if (failed)
        return fail(SystemError::systemText(startError));
    if (pid)
        *pid = started;
    return true;
}
