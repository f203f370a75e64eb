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
    QString outputFile;          // where the started program's own output goes (empty: inherited)
    int exitTimeoutMs = 30'000;  // for the running agent to end after SIGTERM
    int startTimeoutMs = 30'000; // for the started program to take the lock
};

// Puts a downloaded version of the agent in place: closes the running agent through its
// confirmed close (SIGTERM), waits for it to end, renames the new file over the program file
// (the old one kept as a backup until the new one runs), and starts it. A failure at any step
// leaves the old program in place, runnable and, when it was running, running again.
class Updater final {
public:
    using Report = std::function<void(const QString& line)>;

    Updater(UpdaterOptions options, Report report);

    // True when the new program runs; every step and failure is reported.
    [[nodiscard]] bool run();

    // The agent's program file for the update server's name of it.
    [[nodiscard]] static QString programFileFor(const QString& programArgument);

private:
    [[nodiscard]] bool closeAgent(const QString& program);
    [[nodiscard]] bool replace(const QString& program, const QString& fresh, const QString& backup);
    // Starts `program` and waits until it holds the lock; false with a report otherwise.
    [[nodiscard]] bool startAndWait(const QString& program);
    // After a failure once the agent was closed: the backup back in place, the old one started.
    void restore(const QString& program, const QString& backup);

    UpdaterOptions m_options;
    Report m_report;
    bool m_closedAgent = false;
};
