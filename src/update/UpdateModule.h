#pragma once

#include "base/BackgroundTask.h"
#include "base/HttpClient.h"
#include "base/WorkerResult.h"
#include "session/AgentModule.h"
#include "update/TZEB_Update.h"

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

    // Starts a check in `UpdateMode`; false, with one log line, while a check still runs or
    // its question is open (a second one would download into the same files).
    bool startCheck(int UpdateMode);
    [[nodiscard]] bool checkRunning() const { return MyUpdateThread.isRunning(); }

    // Shows "NewPrinterFunction.txt" once and deletes it when it belongs to the running version
    // (or names none); keeps notes of a newer version, drops those of an older one.
    void showReleaseNotes();

    // The time-outs of a program download: a program is larger than a reply.
    [[nodiscard]] static Net::HttpOptions downloads();

private:
    void onUpdateReady(const WindowMessageEvent& message);
    // Starts the downloaded updater with its two arguments; false (the reason in the main
    // log) when it cannot be started.
    bool startUpdater();

    UpdateUi& m_ui;
    Net::HttpOptions m_http;
    WorkerResult<UpdateOffer> m_offer;
    bool m_asking = false;
    BackgroundTask MyUpdateThread;
};
