#pragma once

#include <QString>

#include <functional>

// What the updater is told: the program folder, its two arguments and where the agent's
// single-instance lock lies.
struct UpdaterOptions {
    QString folder;              // the program folder (the updater runs in it)
    QString programArgument;     // the program to replace, as the update server names it
    QString newProgramName;      // the downloaded new program, a file in the folder
    QString lockFolder;          // empty: the user's runtime folder, as the agent uses
    QByteArray verifiedSha256;   // of the new program, as the agent verified it (hex)
    int exitTimeoutMs = 30'000;  // for the running agent to end after SIGTERM
    int startTimeoutMs = 30'000; // for the started program to take the lock
    int inUseTimeoutMs = 5'000;  // for a starting agent to take the lock or end
};

// Puts a downloaded version of the agent in place, in an order that a failure or a kill at any
// step cannot turn into a shop without an agent: first what an interrupted update left is
// resolved (UpdateRecovery); the new file is staged whole beside the program, executable, and
// checked against the SHA-256 the agent verified; only then is the running agent closed (SIGTERM,
// its confirmed close), the old program kept as a backup, the staged file renamed over it and
// started; once its ID is in the agent's lock file (which it writes only past its own start-up
// recovery) it is confirmed and the backup goes. A failure before the confirmation puts the old
// program back and starts it.
class Updater final {
public:
    using Report = std::function<void(const QString& line)>;

    Updater(UpdaterOptions options, Report report);

    // True when the new program runs; every step and failure is reported.
    [[nodiscard]] bool run();

    // The agent's program file for the update server's name of it.
    [[nodiscard]] static QString programFileFor(const QString& programArgument);

    // For tests only: the environment variable that names a step at which the updater kills
    // itself with SIGKILL, to show that a kill there leaves a working agent.
    static constexpr char kTestKillVariable[] = "ZEB_UPDATER_TEST_KILL_AT";

private:
    // The step `name` is reached: reported, and the test kill applied when it names it.
    void step(const char* name);
    [[nodiscard]] bool stage(const QString& fresh, const QString& staged);
    // True when the staged copy, read back through `target`, is the verified download.
    [[nodiscard]] bool isTheVerifiedDownload(int target, const QString& fresh);
    // True when no process runs from `program` but the agent this updater can close (one
    // that is still starting is given a moment to take the lock or end).
    [[nodiscard]] bool onlyTheAgentRunsFrom(const QString& program);
    [[nodiscard]] bool closeAgent(const QString& program);
    [[nodiscard]] bool replace(const QString& program, const QString& staged,
                               const QString& backup);
    // Starts `program` and waits until its ID is in the lock file; false with a report
    // otherwise.
    [[nodiscard]] bool startAndWait(const QString& program);
    // After a failure once the program was replaced: the backup back in place and started.
    void restore(const QString& program, const QString& backup);

    UpdaterOptions m_options;
    Report m_report;
    QByteArray m_killAt;
};
