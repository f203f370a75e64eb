/*
 * Collects log lines in memory and moves them to a runtime log file once they reach the limit or a
 * save is forced. Additions and edits change the lines under the mutex, release it, and then run
 * the limit check, which takes it again. The mutex is not recursive, so signals are emitted only
 * after it is released and a directly connected slot can read the log.
 */
#include "base/MainLog.h"

#include "base/LogLine.h"
#include "base/LogTime.h"
#include "base/MyFunctions.h"
#include "base/RuntimeLogFile.h"
#include "base/ThreadCheck.h"

#include <QThread>

namespace {

// How long the closing save waits for a log that another thread holds.
constexpr std::chrono::milliseconds kClosingLockWait{1000};

} // namespace

MainLog::MainLog(QString appPath, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_appPath(std::move(appPath))
    , m_clock(clock) {}

QStringList MainLog::lines() const {
    const std::lock_guard lock(m_mutex);
    return m_lines;
}

QString MainLog::text() const {
    return lines().join(QStringLiteral("\r\n"));
}

int MainLog::lineCount() const {
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_lines.size());
}

void MainLog::add(const QString& text) {
    Threads::assertOwnThread(*this, "MainLog::add");
    const QStringList parts = Log::cutEntry(Text::splitLines(text, false));
    for (const QString& line : parts) {
        {
            const std::lock_guard lock(m_mutex);
            m_lines.append(line);
        }
        Q_EMIT lineAdded(line);
        // Checked after each line, so a long entry may be split over two files: with 998 lines
        // held, an entry of 5 is saved after its second line and leaves 3 in the log.
        SaveMemo1ToFile(false);
    }
}

void MainLog::addTimed(const QString& text) {
    add(Log::mainLogDateTime(m_clock.now()) + text);
}

void MainLog::setText(const QString& text) {
    Threads::assertOwnThread(*this, "MainLog::setText");
    {
        const std::lock_guard lock(m_mutex);
        // A line break at the very end closes the last line and adds no empty one. Unlike add(),
        // this cuts only the length of lines, not their number.
        m_lines = Text::splitLines(text, true);
        for (QString& line : m_lines)
            line = Log::cutLine(line);
    }
    SaveMemo1ToFile(false);
}

bool MainLog::SaveMemo1ToFile(bool force) {
    std::unique_lock lock(m_mutex);
    if (!force && m_lines.size() < kLineLimit)
        return true;
    QString error;
    const bool saved = writeLocked(&error);
    lock.unlock();
    reportSave(saved, error);
    return saved;
}

bool MainLog::saveClosing(const QString& closingLine) {
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (!lock.try_lock_for(kClosingLockWait))
        return false;
    if (m_closed)
        return true;
    // Set under the lock, so that of two threads closing at once only one appends the line and
    // writes.
    m_closed = true;
    m_lines.append(closingLine);
    QString error;
    const bool saved = writeLocked(&error);
    lock.unlock();
    // Off its own thread the log only saves: the window that shows it is not to be touched.
    if (QThread::currentThread() == thread()) {
        Q_EMIT lineAdded(closingLine);
        reportSave(saved, error);
    }
    return saved;
}

bool MainLog::writeLocked(QString* error) {
    if (!Log::writeRuntimeLog(m_appPath, m_clock.now(), m_lines, error))
        return false;
    m_lines.clear();
    return true;
}

void MainLog::reportSave(bool saved, const QString& error) {
    if (!saved) {
        if (!m_saveFailureReported) {
            m_saveFailureReported = true;
            Q_EMIT saveFailed(error);
        }
        return;
    }
    m_saveFailureReported = false;
    Q_EMIT cleared();
}
