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
    enum class State {
        Missing,    // no file at `path`: an empty list
        Loaded,     // read whole
        Unreadable, // a file is there but could not be read or decoded: an empty list, and
                    // the file must not be replaced (readError() says why)
    };

    // Reads `path`.
    [[nodiscard]] static ConfigFile load(const QString& path);

    [[nodiscard]] State state() const { return m_state; }
    // A file is there, readable or not.
    [[nodiscard]] bool exists() const { return m_state != State::Missing; }
    // With Unreadable: the path and the reason.
    [[nodiscard]] QString readError() const { return m_readError; }
    [[nodiscard]] QString value(const QString& key) const;
    // Replaces the value of the first line with that key, or adds "key=value" at the end.
    void setValue(const QString& key, const QString& value);
    [[nodiscard]] QStringList lines() const { return m_lines; }
    // Replaces every line (the configuration editor writes its rows back).
    void setLines(QStringList lines) { m_lines = std::move(lines); }
    [[nodiscard]] TextEncoding encoding() const { return m_encoding; }

    // Writes every line ended by CR LF. False with `error` set when the file cannot be written
    // or encoded; the file on disk is then left as it was.
    [[nodiscard]] bool save(const QString& path, QString* error = nullptr) const;

private:
    [[nodiscard]] qsizetype indexOfKey(const QString& key) const;

    QStringList m_lines;
    TextEncoding m_encoding = TextEncoding::Ansi;
    State m_state = State::Missing;
    QString m_readError;
};
