#include "app/gui/AgentApp.h"
#include "app/gui/MainWindow.h"
#include "base/AppDefaults.h"
#include "base/AppFolders.h"
#include "base/Clock.h"
#include "base/CloseDeadline.h"
#include "base/HttpClient.h"
#include "base/LwsWebSocketClient.h"
#include "base/SingleInstanceLock.h"
#include "base/SocketLibrary.h"
#include "base/UnixSignalWatcher.h"
#include "base/UpdateRecovery.h"
#include "gui/GuardedApplication.h"
#include "gui/QtTranslations.h"
#include "gui/Questions.h"
#include "print/gui/QtPrinterList.h"
#include "session/ImSession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// How long a close may take, from SIGTERM or the confirmed close to the end of the process.
constexpr auto kCloseGrace = 3s;
// How often an agent past its start-up asks whether the updater that left a backup has ended.
constexpr int kConfirmationPollMs = 100;

// Without a display the agent still serves its printers, on the offscreen platform; with a
// display that cannot be reached (a desktop session that ended while the updater restarted the
// agent) Qt falls back to offscreen along the list instead of ending the process.
void chooseOffscreenWithoutDisplay() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (wayland)
        qputenv("QT_QPA_PLATFORM", x11 ? "wayland;xcb;offscreen" : "wayland;offscreen");
    else
        qputenv("QT_QPA_PLATFORM", x11 ? "xcb;offscreen" : "offscreen");
}

bool isOffscreen() {
    return QGuiApplication::platformName() == QStringLiteral("offscreen");
}

// A message before the main window exists: a message box, or stderr without a screen.
void tellOperator(const QString& text) {
    if (isOffscreen())
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    else
        Dialogs::tell(nullptr, Dialogs::MessageIcon::Information, QStringLiteral("提示"), text);
}

// Time-outs that tests set, so that their margins are wide: the supervision tick shortened (a
// reconnection need not wait for up to 5 s), the wait for a printer's status answers
// lengthened (an answering printer is never taken for a silent one on a loaded machine) and the
// retry of held jobs made more frequent (a test need not wait 10 s for it), the IM link's paced
// reconnections scaled (the first slow pause, 30 s, and the others in proportion) and its ping
// interval (30 s; a pong missing for two intervals is a dead link).
// Each is in milliseconds; a value out of its range leaves the agent's own.
constexpr char kTestSupervisionVariable[] = "ZEB_TEST_SUPERVISION_MS";
constexpr char kTestImRetryVariable[] = "ZEB_TEST_IM_RETRY_MS";
constexpr char kTestImPingVariable[] = "ZEB_TEST_IM_PING_MS";
constexpr char kTestPrinterStatusVariable[] = "ZEB_TEST_PRINTER_STATUS_MS";
constexpr char kTestHeldRetryVariable[] = "ZEB_TEST_HELD_RETRY_MS";

std::optional<int> testMilliseconds(const char* variable, int lowest, int highest) {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(variable, &ok);
    if (!ok || ms < lowest || ms > highest)
        return std::nullopt;
    return ms;
}

// AppPath: the folder of the program file, with a closing separator.
QString programFolder() {
    return QDir(QCoreApplication::applicationDirPath()).path() + u'/';
}

// --help and --version are answered before anything else: no display, no lock.
constexpr char kUsage[] =
    "Usage: zebprinter [--help] [--version]\n"
    "The ZEB counter print agent: sits in the notification area, keeps the session with the\n"
    "shop's IM server and carries out its print, popup and speech commands.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Show this help and exit.\n"
    "  --version      Show the program version and exit.\n"
    "  Qt's options (-platform NAME, -style NAME ...) are accepted as usual.\n"
    "\n"
    "Files: an installed agent (in /usr/bin and the like, or an installed tree) keeps\n"
    "config.ini, runtimeinfo/, print-errors.json (the failed jobs kept) and the downloads in\n"
    "$XDG_CONFIG_HOME (config.ini), $XDG_STATE_HOME (runtimeinfo/, print-errors.json) and\n"
    "$XDG_DATA_HOME under zebprinter/, whoever runs it; one in a writable folder of its own\n"
    "keeps them beside the program. Without a display the agent runs on the offscreen\n"
    "platform.\n"
    "\n"
    "Exit status: 0 after a confirmed close (also on SIGTERM or SIGINT); 1 when the agent\n"
    "could not start (another copy runs, or its lock file cannot be had).\n";

// 0 when the arguments ask for help or the version; -1 to start. Other arguments are Qt's own
// (-platform, -style ...) and pass on to the application.
int answerCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("zebprinter %s\n", AppDefaults::kVersion.toUtf8().constData());
            return 0;
        }
    }
    return -1;
}

// The file this process runs from; `replaced` tells whether another file has since taken its
// place (the kernel then names it "<path> (deleted)").
QString runningProgram(bool& replaced) {
    static const QString deleted = QStringLiteral(" (deleted)");
    QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    replaced = path.endsWith(deleted);
    if (replaced)
        path.chop(deleted.size());
    return path;
}

// The test switch UpdateRecovery::kTestRecoveryDelayVariable.
void delayTheRecoveryForTests() {
    if (const auto ms = testMilliseconds(UpdateRecovery::kTestRecoveryDelayVariable, 1, 10'000))
        QThread::msleep(static_cast<unsigned long>(*ms));
}

// What an update interrupted by a crash or a kill left beside the program is resolved before
// the agent starts (unless an updater is at work on it). True when this process must give way
// to the program file now in place: the old program was put back over it, or it was started
// from a file that has since been replaced (two starts racing after an interrupted update).
// Lines go to `lines`.
bool mustRunTheProgramInPlace(const QString& program, bool replaced, QStringList& lines) {
    delayTheRecoveryForTests();
    {
        const UpdateRecovery::UpdaterLock updater;
        if (!updater.acquired())
            return false;
        const auto report = [&lines](const QString& line) {
            std::fprintf(stderr, "zebprinter: %s\n", line.toUtf8().constData());
            lines << line;
        };
        if (UpdateRecovery::recover(program, QString(), false, report) ==
            UpdateRecovery::Outcome::RestoredOld)
            return true;
    }
    return replaced && QFileInfo(program).isExecutable();
}

void printToStderr(const QString& line) {
    std::fprintf(stderr, "zebprinter: %s\n", line.toUtf8().constData());
}

// A start that finds the agent running leaves it alone, but a staged program that a killed
// updater left beside a program of a folder of its own goes now, rather than at the next real
// start (never one that a running updater is writing: it holds its lock).
void removeWhatAKilledUpdaterStaged() {
    if (AppFolders::isInstalled(programFolder()))
        return;
    bool replaced = false;
    const QString program = runningProgram(replaced);
    if (program.isEmpty())
        return;
    (void)UpdateRecovery::removeStaleStaged(program, QString(), printToStderr);
}

// Once this agent is past its start-up it is the confirmed program: a backup that an updater
// killed before its confirmation left goes as soon as no updater runs (`poll` asks until then).
void keepTheConfirmedProgram(const QString& program, QTimer& poll,
                             const std::function<void(const QString&)>& report) {
    if (program.isEmpty() || UpdateRecovery::keepTheRunningProgram(program, report))
        return;
    poll.setInterval(kConfirmationPollMs);
    QObject::connect(&poll, &QTimer::timeout, [&poll, program, report] {
        if (UpdateRecovery::keepTheRunningProgram(program, report))
            poll.stop();
    });
    poll.start();
}

} // namespace

int main(int argc, char** argv) {
    if (const int answered = answerCommandLine(argc, argv); answered >= 0)
        return answered;
    if (!Platform::socketLibraryStartup()) {
        std::fprintf(stderr, "WSAStartup\n");
        return 1;
    }
    Net::startHttpClient(); // before the first worker thread
    chooseOffscreenWithoutDisplay();
    GuardedApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Desktop::speakChinese();
    QFont::insertSubstitution(QStringLiteral("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"));

    std::optional<SingleInstanceLock> lock(std::in_place);
    if (!lock->acquired()) {
        if (lock->state() == SingleInstanceLock::State::HeldByAnother)
            removeWhatAKilledUpdaterStaged();
        // A lock that cannot be had says why, so nobody goes looking for a second copy.
        tellOperator(lock->state() == SingleInstanceLock::State::HeldByAnother
                         ? QStringLiteral("程序已经运行,不能重复打开")
                         : QStringLiteral("程序无法启动: 无法打开单实例锁文件 ") + lock->error());
        return 1;
    }
    AppFolders folders = AppFolders::choose(programFolder());
    QStringList recoveryLines;
    QString program; // the program file of a portable agent, whose updates it resolves
    if (folders.portable) {
        bool replaced = false;
        program = runningProgram(replaced);
        if (!program.isEmpty() && mustRunTheProgramInPlace(program, replaced, recoveryLines)) {
            // The single-instance lock goes with this process image; the program in place
            // takes it again at its own start.
            lock.reset();
            const QByteArray path = QFile::encodeName(program);
            ::execv(path.constData(), argv);
            std::perror(path.constData());
            return 1;
        }
    }
    // Only now does the lock file name this agent: an updater that waits for a program it
    // started to run must not take it for confirmed while its recovery may still put the old
    // program back.
    (void)lock->recordHolder();

    // From here on SIGTERM and SIGINT close the agent, and a close ends within kCloseGrace
    // whatever state the agent is in. Both outlive the agent, whose destruction they bound too.
    CloseDeadline deadline(kCloseGrace);
    UnixSignalWatcher signalWatcher;
    WebSocketTimings webSocketTimings;
    if (const auto ms = testMilliseconds(kTestImPingVariable, 10, 30'000)) {
        webSocketTimings.pingInterval = std::chrono::milliseconds(*ms);
        webSocketTimings.pongTimeout = 2 * webSocketTimings.pingInterval;
    }
    LwsWebSocketClient webSocket(webSocketTimings);
    QtPrinterList printers;
    SystemClock clock;
    AgentApp::Platform platform{webSocket, printers, clock};
    if (const auto ms = testMilliseconds(kTestPrinterStatusVariable, 10, 60'000))
        platform.printerTimeouts.statusMs = *ms;
    if (const auto ms = testMilliseconds(kTestHeldRetryVariable, 10, 10'000))
        platform.printerTimeouts.heldRetryMs = *ms;
    AgentApp agentApp(std::move(folders), platform);
    if (const auto ms = testMilliseconds(kTestSupervisionVariable, 10, ImSession::kSupervisionMs))
        agentApp.agent().session().setSupervisionMs(*ms);
    if (const auto ms = testMilliseconds(kTestImRetryVariable, 10, ImRetryTimings{}.slowFirstMs))
        agentApp.agent().session().setRetryTimings(ImRetryTimings::scaledTo(*ms));
    for (const QString& line : recoveryLines)
        agentApp.agent().log().add(line);
    app.setReporter([&agentApp](const QString& line) { agentApp.agent().log().add(line); });
    // A close that did not get to its own save in time still leaves the log with its closing
    // line.
    deadline.setLastWords([&agent = agentApp.agent()] { agent.saveClosingLog(); });
    const auto logLine = [&agent = agentApp.agent()](const QString& line) {
        agent.log().add(line);
    };
    QTimer confirmation;
    keepTheConfirmedProgram(program, confirmation, logLine);
    TZEBPrinterMainForm& mainWindow = agentApp.mainWindow();
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &mainWindow,
                     &TZEBPrinterMainForm::closeConfirmed);
    mainWindow.show();
    // A close during the first showing (the release notes are modal) comes before the event
    // loop: it is not started then.
    const int code = mainWindow.isClosing() ? 0 : QApplication::exec();
    deadline.setLastWords({}); // the closing has saved the log; the agent goes now
    // A close soon after an updater was killed: what is confirmed stays for the next start.
    if (!program.isEmpty())
        (void)UpdateRecovery::keepTheRunningProgram(program, printToStderr);
    app.setReporter(nullptr);
    Platform::socketLibraryCleanup();
    return code;
}
