#pragma once

#include "base/Clock.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The main log (the main window's Memo1): whole lines, one per event, each cut at
// Log::kMaxLineLength characters and each entry at Log::kMaxEntryLines lines, with a note of
// what was left out. At 1000 lines, and when
// forced at shutdown, it is written to a runtime log file and emptied; a failed save keeps the
// lines and is tried again at the next change. The window shows it through the signals.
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

    [[nodiscard]] QStringList lines() const { return m_lines; }
    [[nodiscard]] QString text() const { return m_lines.join(QStringLiteral("\r\n")); }
    [[nodiscard]] int lineCount() const { return static_cast<int>(m_lines.size()); }

    // SaveMemo1ToFile: when the log holds kLineLimit lines or more, or `force`, writes it to a
    // new runtime log file and empties it. Returns false when a needed save failed.
    bool SaveMemo1ToFile(bool force);

Q_SIGNALS:
    void lineAdded(const QString& line);
    void cleared();
    // A save failed; `error` names the file and the reason. Reported once until a save works.
    void saveFailed(const QString& error);

private:
    QString m_appPath;
    const Clock& m_clock;
    QStringList m_lines;
    bool m_saveFailureReported = false;
};
