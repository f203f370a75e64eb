/*
 * Reads the chime from the program's resources and writes it to a path only when nothing exists
 * there, so a file already in place, even an empty one, is kept.
 */
#include "notify/ChimeFile.h"

#include "base/FileWrite.h"
#include <QFile>
#include <QFileInfo>

QByteArray ChimeFile::builtIn() {
    QFile resource(QStringLiteral(":/notify/dingdong.wav"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    return resource.readAll();
}

bool ChimeFile::writeIfMissing(const QString& path, QString* error) {
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = path + QStringLiteral(": ") + reason;
        return false;
    };
    if (QFileInfo::exists(path))
        return true;
    // Stopping on empty bytes keeps an empty file from being created, which later calls would take
    // for the chime.
    const QByteArray bytes = builtIn();
    if (bytes.isEmpty())
        return fail(QStringLiteral("程序中缺少内置的提示音"));
    return Files::writeWhole(path, bytes, error);
}
