#pragma once

#include "base/BackgroundTask.h"
#include "base/HttpClient.h"
#include "session/AgentModule.h"

struct Command;
class UpdateUi;
class WindowMessageEvent;

// The self-update subsystem: the update check (TZEB_Update on a BackgroundTask) at the first
// activation in mode 0 (ask before installing) and on command 14 sub-command 1 in mode 1
// (install at once), the status texts of its reports (2017 to 2020), the hand-over of a
// downloaded version to the updater (2021) after its signatures are checked, and the release
// notes of the last update at the first showing.
class UpdateModule final : public AgentModule {
public:
    // `ui` must outlive the module; `http` holds the time-outs of the check's downloads.
    UpdateModule(SessionServices& services, UpdateUi& ui, Net::HttpOptions http = downloads());
    ~UpdateModule() override;

    void firstShown() override;
    void firstActivated() override;
    void shuttingDown() override;

    // Starts a check in `UpdateMode`; false, with one log line, while a check still runs (a
    // second one would download into the same files).
    bool startCheck(int UpdateMode);
    [[nodiscard]] bool checkRunning() const { return MyUpdateThread.isRunning(); }

    // Starts the downloaded updater with its two arguments once both downloaded programs
    // pass the signature check; false (the reason in the main log) when it is not started.
    bool startUpdater();
    // Shows "NewPrinterFunction.txt" once and deletes it; nothing without the file.
    void showReleaseNotes();

    // The time-outs of a program download: a program is larger than a reply.
    [[nodiscard]] static Net::HttpOptions downloads();

private:
    void onUpdateReady(const WindowMessageEvent& message);

    UpdateUi& m_ui;
    Net::HttpOptions m_http;
    BackgroundTask MyUpdateThread;
};
