#pragma once

#include "base/Clock.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>

// The main log (the main window's Memo1): whole lines, one per event, each cut at
// Log::kMaxLineLength characters and each entry at Log::kMaxEntryLines lines, with a note of
// what was left out. At 1000 lines, and when
// forced at shutdown, it is written to a runtime log file and emptied; a failed save keeps the
// lines and is tried again at the next change. The window shows it through the signals.
// Everything but saveClosing() belongs to the log's own thread; the lines are guarded so that
// the closing save may also come from the close deadline's thread.
class MainLog final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainLog)

public:
    static constexpr int kLineLimit = 1000;

    MainLog(QString appPath, const Clock& clock, QObject* parent = nullptr);

    // Adds `text` as one line (a text with line breaks becomes several lines), then checks the
    // limit.
    void add(const QString& text);
    // Adds the main-log date and time followed directly by `text` (which begins with a blank).
    void addTimed(const QString& text);
    // Replaces the whole text (the operator edited the log), then checks the limit.
    void setText(const QString& text);

    [[nodiscard]] QStringList lines() const;
    [[nodiscard]] QString text() const;
    [[nodiscard]] int lineCount() const;

    // SaveMemo1ToFile: when the log holds kLineLimit lines or more, or `force`, writes it to a
    // new runtime log file and empties it. Returns false when a needed save failed.
    bool SaveMemo1ToFile(bool force);
    // The closing save: adds `closingLine` and writes the log to a runtime log file, once;
    // later calls do nothing. Safe from any thread (the close deadline's last words); false when
    // the save failed, or when the log stayed held by another thread for a second.
    bool saveClosing(const QString& closingLine);

Q_SIGNALS:
    void lineAdded(const QString& line);
    void cleared();
    // A save failed; `error` names the file and the reason. Reported once until a save works.
    void saveFailed(const QString& error);

private:
    // With m_mutex held: writes every line and empties the log.
    [[nodiscard]] bool writeLocked(QString* error);
    void reportSave(bool saved, const QString& error);

    QString m_appPath;
    const Clock& m_clock;
    mutable std::timed_mutex m_mutex; // guards m_lines and m_closed
    QStringList m_lines;
    bool m_closed = false;
    bool m_saveFailureReported = false;
};
