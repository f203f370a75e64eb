#include "base/ConfigFile.h"

#include "base/FileWrite.h"
#include "base/MyFunctions.h"

#include <QFile>
#include <QFileInfo>

ConfigFile ConfigFile::load(const QString& path) {
    ConfigFile config;
    // A link that leads nowhere is a file that is there but cannot be read.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return config;
    const auto unreadable = [&](const QString& reason) {
        config.m_state = State::Unreadable;
        config.m_readError = path + QStringLiteral(": ") + reason;
        return config;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unreadable(file.errorString());
    const DecodedText decoded = Text::decodeText(bytes);
    if (!decoded.error.isEmpty())
        return unreadable(decoded.error);
    config.m_state = State::Loaded;
    config.m_encoding = decoded.encoding;
    config.m_lines = Text::splitLines(decoded.text, true);
    return config;
}

qsizetype ConfigFile::indexOfKey(const QString& key) const {
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const qsizetype eq = m_lines[i].indexOf(u'=');
        if (eq >= 0 && QStringView(m_lines[i]).left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString ConfigFile::value(const QString& key) const {
    const qsizetype i = indexOfKey(key);
    return i < 0 ? QString() : m_lines[i].mid(m_lines[i].indexOf(u'=') + 1);
}

void ConfigFile::setValue(const QString& key, const QString& value) {
    const qsizetype i = indexOfKey(key);
    if (i < 0)
        m_lines.append(key + u'=' + value);
    else
        m_lines[i] = m_lines[i].left(m_lines[i].indexOf(u'=') + 1) + value;
}

bool ConfigFile::save(const QString& path, QString* error) const {
    QString text;
    for (const QString& line : m_lines)
        text += line + QStringLiteral("\r\n");
    // The byte-order mark is written even for an empty list, so the encoding survives.
    QString encodeError;
    const QByteArray bytes = m_lines.isEmpty() && m_encoding == TextEncoding::Ansi
                                 ? QByteArray()
                                 : Text::encodeText(text, m_encoding, &encodeError);
    if (!encodeError.isEmpty()) {
        if (error)
            *error = path + QStringLiteral(": ") + encodeError;
        return false;
    }
    return Files::writeWhole(path, bytes, error);
}
