#include "editor/ScriptFile.h"

#include "base/FileWrite.h"
#include "base/MyFunctions.h"

#include <QFile>

ScriptFileText ScriptFile::load(const QString& path) {
    ScriptFileText result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = path + QStringLiteral(": ") + file.errorString();
        return result;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.error = path + QStringLiteral(": ") + file.errorString();
        return result;
    }
    const DecodedText decoded = Text::decodeText(bytes);
    if (!decoded.error.isEmpty()) {
        result.error = path + QStringLiteral(": ") + decoded.error;
        return result;
    }
    result.lines = Text::splitLines(decoded.text, true);
    result.encoding = decoded.encoding;
    return result;
}

bool ScriptFile::save(const QString& path, const QStringList& lines, TextEncoding encoding,
                      QString* error) {
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    QString encodeError;
    const QByteArray bytes = Text::encodeText(text, encoding, &encodeError);
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = path + QStringLiteral(": ") + reason;
        return false;
    };
    if (!encodeError.isEmpty())
        return fail(encodeError);
    return Files::writeWhole(path, bytes, error);
}
