/*
 * Formats a QDateTime by fixed patterns, as it stands and without converting its time zone.
 */
#include "base/LogTime.h"

QString Log::mainLogDateTime(const QDateTime& t) {
    const QString date = t.toString(QStringLiteral("yyyy/M/d"));
    // Milliseconds count: 0:00:00.001 is not midnight here and gets its time, "0:00:00".
    if (t.time() == QTime(0, 0))
        return date;
    return date + u' ' + t.toString(QStringLiteral("H:mm:ss"));
}

QString Log::statusClockText(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy 年 MM 月 dd 日  HH:mm:ss"));
}

QString Log::monitorTimeStamp(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz"));
}

QString Log::runtimeLogBaseName(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HHmmss"));
}
