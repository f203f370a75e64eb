#include "Updater.h"

#include "base/RegularFile.h"
#include "base/SystemError.h"
#include "base/UpdateRecovery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The log's bound: a longer one is moved to "zeb-updater.log.1" (replacing the one there) when
// an update starts, so the two hold at most twice this.
constexpr qint64 kMaxLogBytes = 256 * 1024;

void boundLog(const QString& path) {
    if (Files::entryAt(path) != Files::Entry::Regular || QFileInfo(path).size() <= kMaxLogBytes)
        return;
    const QString previous = path + QStringLiteral(".1");
    QFile::remove(previous);
    QFile::rename(path, previous);
}

// Opens the log for appending, never through a link at its name (the lines would go to the file
// it leads to); false with the reason, naming the file, in `error`.
bool openLog(QFile& log, QString& error) {
    const int fd = Files::openNoFollow(log.fileName(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd >= 0 &&
        log.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle))
        return true;
    const int failure = errno;
    if (fd >= 0)
        ::close(fd);
    const QString refusal = Files::notRegularFile(log.fileName());
    if (failure == ELOOP && !refusal.isEmpty())
        error = refusal + QStringLiteral("; steps go to standard error only");
    else
        error = log.fileName() + QStringLiteral(": ") + SystemError::systemText(failure);
    return false;
}

} // namespace

// zeb-updater PROGRAM NEW: started by the agent in its program folder as
// "Update.exe ZEBPrinter.exe ZEBPrinter_1.exe". Every line goes to stderr and to
// "zeb-updater.log" beside the program. Exit 0 updated, 1 failed (the old program stays), 2 usage.
int main(int argc, char** argv) {
    // The agent that started us, and so our stderr's reader, goes away mid-update: a report
    // written then must fail quietly, not end the updater between two steps.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit makes a write fail with its reason instead of ending the updater.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    static const char kUsage[] =
        "usage: zeb-updater PROGRAM NEW_PROGRAM (run in the program folder)\n"
        "Stages NEW_PROGRAM beside the agent's program file, closes the running agent\n"
        "(SIGTERM to the holder of its lock), renames the staged file over the program,\n"
        "keeping the old one until the new one runs, and starts it; on any failure the old\n"
        "program stays and runs. PROGRAM must be ZEBPrinter.exe (the agent, zebprinter) and\n"
        "NEW_PROGRAM ZEBPrinter_1.exe: the agent starts it as\n"
        "\"Update.exe ZEBPrinter.exe ZEBPrinter_1.exe\". What an interrupted update left is\n"
        "resolved first. Only a copy whose SHA-256 is the one the agent verified and hands\n"
        "over in ZEB_UPDATE_SHA256 (64 lower-case hex digits) is installed, and nothing is\n"
        "replaced while another process that this updater cannot close runs from the program.\n"
        "Steps go to standard error and to zeb-updater.log beside the program.\n"
        "Exit status: 0 updated, 1 failed (the old program stays), 2 usage.\n";
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("--help")} ||
        arguments == QStringList{QStringLiteral("-h")}) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (arguments.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    UpdaterOptions options;
    options.folder = QDir::currentPath();
    options.programArgument = arguments.at(0);
    options.newProgramName = arguments.at(1);
    options.verifiedSha256 = qgetenv(UpdateRecovery::kVerifiedSha256Variable);
    QFile logFile(QDir(options.folder).filePath(QStringLiteral("zeb-updater.log")));
    boundLog(logFile.fileName());
    QString logError;
    const bool logOpen = openLog(logFile, logError);
    const auto report = [&](const QString& line) {
        const QByteArray text = line.toUtf8();
        std::fprintf(stderr, "zeb-updater: %s\n", text.constData());
        if (logOpen) {
            logFile.write(QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + ' ' + text +
                          '\n');
            logFile.flush();
        }
    };
    if (!logOpen)
        report(logError);
    Updater updater(options, report);
    return updater.run() ? 0 : 1;
}
