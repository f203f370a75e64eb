#include "base/RuntimeLogFile.h"

#include "base/LogLine.h"
#include "base/LogTime.h"
#include "base/TextCodec.h"

#include <QDir>
#include <QFile>

QString Log::runtimeLogFolder(const QString& appPath) {
    return QDir(appPath).filePath(QStringLiteral("runtimeinfo"));
}

bool Log::writeRuntimeLog(const QString& appPath, const QDateTime& at, const QStringList& lines,
                          QString* error) {
    const QString folder = Log::runtimeLogFolder(appPath);
    QFile file(QDir(folder).filePath(Log::runtimeLogBaseName(at) + QStringLiteral(".txt")));
    QByteArray bytes;
    for (const QString& line : lines) {
        QString encodeError;
        bytes += Text::unicodeToAnsi(Log::cutLine(line), &encodeError) + "\r\n";
        if (!encodeError.isEmpty()) {
            if (error)
                *error = file.fileName() + QStringLiteral(": ") + encodeError;
            return false;
        }
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}
