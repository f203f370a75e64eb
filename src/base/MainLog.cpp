#include "base/MainLog.h"

#include "base/LogLine.h"
#include "base/LogTime.h"
#include "base/MyFunctions.h"
#include "base/RuntimeLogFile.h"
#include "base/ThreadCheck.h"

MainLog::MainLog(QString appPath, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_appPath(std::move(appPath))
    , m_clock(clock) {}

void MainLog::add(const QString& text) {
    Threads::assertOwnThread(*this, "MainLog::add");
    const QStringList lines = Log::cutEntry(Text::splitLines(text, false));
    for (const QString& line : lines) {
        m_lines.append(line);
        Q_EMIT lineAdded(line);
        SaveMemo1ToFile(false);
    }
}

void MainLog::addTimed(const QString& text) {
    add(Log::mainLogDateTime(m_clock.now()) + text);
}

void MainLog::setText(const QString& text) {
    Threads::assertOwnThread(*this, "MainLog::setText");
    m_lines = Text::splitLines(text, true);
    for (QString& line : m_lines)
        line = Log::cutLine(line);
    SaveMemo1ToFile(false);
}

bool MainLog::SaveMemo1ToFile(bool force) {
    if (!force && m_lines.size() < kLineLimit)
        return true;
    QString error;
    if (!Log::writeRuntimeLog(m_appPath, m_clock.now(), m_lines, &error)) {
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
