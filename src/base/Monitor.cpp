#include "base/Monitor.h"

#include "base/LogLine.h"
#include "base/LogTime.h"
#include "base/MyFunctions.h"
#include "base/ThreadCheck.h"

Monitor::Monitor(const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock) {}

void Monitor::setOn(bool on) {
    Threads::assertOwnThread(*this, "Monitor::setOn");
    if (on == m_on)
        return;
    m_on = on;
    if (on) {
        m_lines.clear();
        Q_EMIT cleared();
    }
    Q_EMIT switched(on);
}

void Monitor::JK_Accept_ADD(const QString& str) {
    append({QStringLiteral("Accept ") + Log::monitorTimeStamp(m_clock.now()) +
            QStringLiteral("   ") + str});
}

void Monitor::JK_Send_ADD(const QString& str) {
    append({QStringLiteral("Send ") + Log::monitorTimeStamp(m_clock.now()) + QStringLiteral("   ") +
            str});
}

void Monitor::JK_Write_ADDStrings(const QString& c, const QStringList& str) {
    append(QStringList{c} + str);
}

void Monitor::append(const QStringList& entries) {
    Threads::assertOwnThread(*this, "Monitor");
    // The limit is checked once before each addition, so a block may pass it.
    if (m_lines.size() > kLineLimit) {
        m_lines.clear();
        Q_EMIT cleared();
    }
    // The limit counts the lines shown: an entry with line breaks (a print script) is as many
    // lines as it shows.
    QStringList lines;
    for (const QString& entry : entries)
        lines += Log::cutEntry(Text::splitLines(entry, false));
    m_lines += lines;
    Q_EMIT linesAdded(lines);
}
