/*
 * Collects log lines in memory and writes them to a runtime log file once kLineLimit is reached,
 * or at once when forced. Both add and setText end in SaveMemo1ToFile, which empties the list only
 * after a successful write.
 */
#include "app/MainLog.h"

#include "app/LogTime.h"
#include "notify/RuntimeLogFile.h"

#include <QRegularExpression>

MainLog::MainLog(QString appPath, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_appPath(std::move(appPath))
    , m_clock(clock) {}

void MainLog::add(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList parts = text.split(lineBreak);
    for (const QString& line : parts) {
        m_lines.append(line);
        // Emitted before the save, so a listener gets cleared after the line that filled the log.
        Q_EMIT lineAdded(line);
        SaveMemo1ToFile(false);
    }
}

void MainLog::addTimed(const QString& text) {
    add(mainLogDateTime(m_clock.now()) + text);
}

void MainLog::setText(const QString& text) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    m_lines = text.isEmpty() ? QStringList() : text.split(lineBreak);
    if (m_lines.size() > 1 && m_lines.last().isEmpty())
        m_lines.removeLast(); // a closing line break ends the last line, it starts none
    SaveMemo1ToFile(false);
}

bool MainLog::SaveMemo1ToFile(bool force) {
    if (!force && m_lines.size() < kLineLimit)
        return true;
    QString error;
    if (!writeRuntimeLog(m_appPath, m_clock.now(), m_lines, &error)) {
        // Only the first of consecutive failures is signalled; the lines stay, and the next add at
        // the limit tries again.
        if (!m_saveFailureReported) {
            m_saveFailureReported = true;
            Q_EMIT saveFailed(error);
        }
        return false;
    }
    m_saveFailureReported = false;
    m_lines.clear();
    Q_EMIT cleared();
    return true;
}
