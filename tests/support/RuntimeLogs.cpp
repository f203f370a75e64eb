/*
 * Reads the files of the log folder in name order, so the order by age rests on names that sort
 * that way; a file that cannot be opened adds nothing.
 */
#include "RuntimeLogs.h"

#include "base/RuntimeLogFile.h"
#include "base/TextCodec.h"

#include <QDir>
#include <QFile>

QStringList runtimeLogLines(const QString& appPath) {
    const QDir folder(Log::runtimeLogFolder(appPath));
    QStringList lines;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            lines += Text::ansiToUnicode(file.readAll())
                         .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    return lines;
}
