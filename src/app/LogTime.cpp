/*
 * Formats a QDateTime as text in four fixed layouts for logs, a clock and a file name.
 */
#include "app/LogTime.h"

QString mainLogDateTime(const QDateTime& t) {
    const QString date = t.toString(QStringLiteral("yyyy/M/d"));
    // Exactly midnight gives the date alone, 2024/3/5; half a second later gives 2024/3/5 0:00:00.
    if (t.time() == QTime(0, 0))
        return date;
    return date + u' ' + t.toString(QStringLiteral("H:mm:ss"));
}

QString statusClockText(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy 年 MM 月 dd 日  HH:mm:ss"));
}

QString monitorTimeStamp(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz"));
}

QString runtimeLogBaseName(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HHmmss"));
}
