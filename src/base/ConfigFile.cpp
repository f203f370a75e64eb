/*
 * Reads a key=value file into a list of lines and edits that list, while m_file keeps the decoded
 * original. value() and setValue() find their line through indexOfKey(); unencodable() and save()
 * hand the edited list back to m_file for encoding. A failed read or decode ends in
 * State::Unreadable with a reason and no lines.
 */
#include "base/ConfigFile.h"

#include "base/SystemError.h"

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
        return unreadable(SystemError::explained(file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unreadable(SystemError::explained(file.errorString()));
    QString error;
    TextLines decoded = TextLines::decode(bytes, false, &error);
    if (!error.isEmpty())
        return unreadable(error);
    config.m_state = State::Loaded;
    config.m_encoding = decoded.encoding();
    config.m_lines = decoded.lines();
    config.m_file = std::move(decoded);
    return config;
}

qsizetype ConfigFile::indexOfKey(const QString& key) const {
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString& line = m_lines[i].text;
        const qsizetype eq = line.indexOf(u'=');
        // Spaces count, so "Port =1" does not match "Port"; a line without "=" is passed over, and
        // of duplicate keys the first wins.
        if (eq >= 0 && QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString ConfigFile::value(const QString& key) const {
    // "a=b=c" gives "b=c" for the key "a"; a missing key and "a=" both give an empty string.
    const qsizetype i = indexOfKey(key);
    return i < 0 ? QString() : m_lines[i].text.mid(m_lines[i].text.indexOf(u'=') + 1);
}

QStringList ConfigFile::lines() const {
    QStringList texts;
    for (const TextLines::Line& line : m_lines)
        texts.append(line.text);
    return texts;
}

void ConfigFile::setValue(const QString& key, const QString& value) {
    const qsizetype i = indexOfKey(key);
    if (i < 0) {
        // The -1 marks a line that comes from no line of the file.
        m_lines.append({key + u'=' + value, -1});
    } else {
        QString& line = m_lines[i].text;
        // The key keeps the spelling it has in the file, whatever letter case the caller used.
        line = line.left(line.indexOf(u'=') + 1) + value;
    }
}

QString ConfigFile::unencodable() const {
    return m_file.encode(m_lines, m_encoding).unencodable;
}

bool ConfigFile::save(const QString& path, QString* error) const {
    return m_file.save(path, m_lines, m_encoding, error);
}
