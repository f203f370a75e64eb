#pragma once

#include <QDateTime>
#include <QString>

namespace Log {

// Date and time as the main log writes them, the Chinese-Windows default conversion: short date
// "yyyy/M/d", a blank, long time "H:mm:ss" (2019/10/26 8:05:09); at exactly midnight the time is
// left out. The same on every machine, whatever its locale.
[[nodiscard]] QString mainLogDateTime(const QDateTime& t);

// The status-bar clock: "yyyy 年 MM 月 dd 日  HH:mm:ss".
[[nodiscard]] QString statusClockText(const QDateTime& t);

// The monitor's millisecond time stamp: "yyyy-MM-dd HH:mm:ss:zzz".
[[nodiscard]] QString monitorTimeStamp(const QDateTime& t);

// The runtime log file's base name: "yyyy-MM-dd HHmmss".
[[nodiscard]] QString runtimeLogBaseName(const QDateTime& t);
} // namespace Log
