#pragma once

#include "base/BackgroundTask.h"
#include "base/HttpClient.h"
#include "base/ProgramStarter.h"
#include "base/WorkerResult.h"
#include "session/AgentModule.h"
#include "update/TZEB_Update.h"

#include <QElapsedTimer>
#include <QObject>

#include <optional>

struct Command;
class UpdateUi;
class WindowMessageEvent;

// The self-update subsystem: the update check (TZEB_Update on a BackgroundTask) at the first
// activation in mode 0 (ask before installing) and on command 14 sub-command 1 in mode 1
// (install at once), the status texts of its reports (2017 to 2020), the hand-over of a
// downloaded version to the updater (2021) once the check has found its signatures good, and
// the release notes of the running version at the first showing. An installed agent (not
// portable) only looks for a newer version and says so: the package manager installs it.
class UpdateModule final : public AgentModule {
public:
    // `ui` must outlive the module; `http` holds the time-outs of the check's downloads.
    UpdateModule(SessionServices& services, UpdateUi& ui, Net::HttpOptions http = downloads());
    ~UpdateModule() override;

    void firstShown() override;
    void firstActivated() override;
    void shuttingDown() override;

    // Starts a check in `UpdateMode`; true when it started now. Checks run one at a time (a
    // second one would download into the same files): a request while a check runs or its
    // question is open waits, with one log line, and runs when that check has ended; one that
    // comes while another already waits is dropped with one line, and so is the waiting one
    // when the check that ended started the updater. While the updater that a check started
    // still runs, a request is refused with one line: the updater works on the downloads. A
    // request that finds a check running for longer than its stall bound ends that check at
    // once (a trickling server would hold it for the whole time-out) and runs after it.
    bool startCheck(int UpdateMode);
    // How long a check may run before a new request ends it (at first the low-speed window of
    // the downloads: only a transfer that trickles takes that long); 0 ends any, -1 none.
    void setStallBoundMs(qint64 ms) { m_stallBoundMs = ms; }
    // True from the start of a check until its end has been handled.
    [[nodiscard]] bool checkRunning() const { return m_checking; }
    // True while the updater that a check started runs.
    [[nodiscard]] bool updaterRunning() const;

    // Shows "NewPrinterFunction.txt" once and deletes it when it belongs to the running version
    // (or names none); keeps notes of a newer version, drops those of an older one.
    void showReleaseNotes();

    // The time-outs of a program download: a program is larger than a reply.
    [[nodiscard]] static Net::HttpOptions downloads();

private:
    // Starts the check thread; false (and a log line) when it cannot be started.
    bool runCheck(int UpdateMode);
    // Queued from the end of check `number`'s thread: the thread is joined, and a waiting
    // request runs unless a question is still open.
    void checkEnded(quint64 number);
    // The waiting request, once neither a check nor its question holds the files.
    void runWaitingRequest();
    void onUpdateReady(const WindowMessageEvent& message);
    // Starts the downloaded updater with its two arguments, once both downloads are still the
    // bytes that `offer` verified; it is handed the new program's verified SHA-256 to compare
    // with its own copy. False (the reason in the main log) when it cannot be started.
    bool startUpdater(const UpdateOffer& offer);
    // True when the opened download still holds the bytes hashed `sha256`; the main log
    // names a file that changed or cannot be read.
    bool stillVerified(const Platform::OpenedProgram& file, const QByteArray& sha256);
    // True (with a log line for `UpdateMode`) while the updater that a check started runs.
    bool refusedWhileTheUpdaterRuns(int UpdateMode);
    // A request that comes while a check runs: the check ends now when it has run past the
    // stall bound.
    void endAStalledCheck(int UpdateMode);

    UpdateUi& m_ui;
    Net::HttpOptions m_http;
    WorkerResult<UpdateOffer> m_offer;
    bool m_asking = false;
    bool m_checking = false;
    quint64 m_checkNumber = 0;            // of the last check started
    bool m_updaterStartedByCheck = false; // the last check's reaction started the updater
    qint64 m_updaterPid = 0;              // of the updater last started, 0 for none
    QElapsedTimer m_checkClock;           // since the running check started
    qint64 m_stallBoundMs;
    std::optional<int> m_waitingMode; // the one request that waits for the running check
    QObject m_checkEnd;               // receives, on this thread, the end of a check's thread
    BackgroundTask MyUpdateThread;
};
