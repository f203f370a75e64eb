#pragma once

#include "base/TextCodec.h"

#include <QString>
#include <QStringList>

// config.ini: one "key=value" entry per line. A key is the text before the first "=" of a line,
// matched ignoring letter case and stripping nothing; the value is everything after it. The file
// is written back in the encoding it was read in (GBK when it had no byte-order mark, and for a
// file the agent creates), and lines it does not touch survive unchanged.
class ConfigFile final {
public:
    // Reads `path`; a missing file gives an empty list (exists() false).
    [[nodiscard]] static ConfigFile load(const QString& path);

    [[nodiscard]] bool exists() const { return m_exists; }
    [[nodiscard]] QString value(const QString& key) const;
    // Replaces the value of the first line with that key, or adds "key=value" at the end.
    void setValue(const QString& key, const QString& value);
    [[nodiscard]] QStringList lines() const { return m_lines; }
    [[nodiscard]] TextEncoding encoding() const { return m_encoding; }

    // Writes every line ended by CR LF. False with `error` set when the file cannot be written.
    [[nodiscard]] bool save(const QString& path, QString* error = nullptr) const;

private:
    [[nodiscard]] qsizetype indexOfKey(const QString& key) const;

    QStringList m_lines;
    TextEncoding m_encoding = TextEncoding::Ansi;
    bool m_exists = false;
};
