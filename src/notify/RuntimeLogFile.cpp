/*
 * Appends a block of lines to a text file in the runtimeinfo folder, named from the given time, so
 * calls whose times give the same name add to one file. The folder must exist already, or opening
 * fails.
 */
#include "notify/RuntimeLogFile.h"

#include "app/LogTime.h"
#include "app/TextCodec.h"

#include <QDir>
#include <QFile>

QString runtimeLogFolder(const QString& appPath) {
    return QDir(appPath).filePath(QStringLiteral("runtimeinfo"));
}

bool writeRuntimeLog(const QString& appPath, const QDateTime& at, const QStringList& lines,
                     QString* error) {
    const QString folder = runtimeLogFolder(appPath);
    QFile file(QDir(folder).filePath(runtimeLogBaseName(at) + QStringLiteral(".txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += unicodeToAnsi(line) + "\r\n";
    // write() may only fill QFile's buffer, so a full disk can show up first at flush().
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}
