#pragma once

#include "base/BackgroundTask.h"
#include "base/HttpClient.h"
#include "base/WorkerResult.h"
#include "session/AgentModule.h"
#include "update/TZEB_Update.h"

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
    // when the check that ended started the updater.
    bool startCheck(int UpdateMode);
    // True from the start of a check until its end has been handled.
    [[nodiscard]] bool checkRunning() const { return m_checking; }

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
    // Starts the downloaded updater with its two arguments; false (the reason in the main
    // log) when it cannot be started.
    bool startUpdater();

    UpdateUi& m_ui;
    Net::HttpOptions m_http;
    WorkerResult<UpdateOffer> m_offer;
    bool m_asking = false;
    bool m_checking = false;
    quint64 m_checkNumber = 0;            // of the last check started
    bool m_updaterStartedByCheck = false; // the last check's reaction started the updater
    std::optional<int> m_waitingMode;     // the one request that waits for the running check
    QObject m_checkEnd;                   // receives, on this thread, the end of a check's thread
    BackgroundTask MyUpdateThread;
};
