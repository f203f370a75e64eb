#include "notify/ChimeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    const QByteArray bytes = builtIn();
    if (bytes.isEmpty())
        return fail(QStringLiteral("the built-in chime is missing from the program"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return fail(file.errorString());
    return true;
}
