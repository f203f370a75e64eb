/*
 * Reads a script file whole under a size cap and decodes it; failures to open, read, fit or decode
 * all come back as a text that starts with the path.
 */
#include "editor/ScriptFile.h"

#include "base/SystemError.h"

#include <QFile>

QString ScriptFile::tooLargeText(const QString& path) {
    // The shift by 20 bits turns bytes into whole megabytes: 8388608 >> 20 gives 8.
    return path + QStringLiteral(": 文件太大，打印数据文件最大 %1 MB").arg(kMaxBytes >> 20);
}

ScriptFileText ScriptFile::load(const QString& path) {
    ScriptFileText result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = path + QStringLiteral(": ") + SystemError::explained(file.errorString());
        return result;
    }
    // Never more than one byte past the limit: /dev/zero or a huge file cannot fill the memory.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        result.error = path + QStringLiteral(": ") + SystemError::explained(file.errorString());
        return result;
    }
    // Exactly 8388608 bytes still pass; the one extra byte read gives a longer file away.
    if (bytes.size() > kMaxBytes) {
        result.error = tooLargeText(path);
        return result;
    }
    QString error;
    result.file = TextLines::decode(bytes, true, &error);
    if (!error.isEmpty())
        result.error = path + QStringLiteral(": ") + error;
    return result;
}
