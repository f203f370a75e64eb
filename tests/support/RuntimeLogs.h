#pragma once

#include <QString>
#include <QStringList>

// The lines of every runtime log file saved in the program folder `appPath`, oldest file first,
// decoded from the ANSI code page (empty lines left out).
[[nodiscard]] QStringList runtimeLogLines(const QString& appPath);
