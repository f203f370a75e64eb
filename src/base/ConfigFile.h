#pragma once

#include "base/TextLines.h"

#include <QString>
#include <QStringList>

// config.ini: one "key=value" entry per line. A key is the text before the first "=" of a line,
// matched ignoring letter case and stripping nothing; the value is everything after it. The file
// is written back in the encoding it was read in (GBK when it had no byte-order mark, and for a
// file the agent creates), and lines it does not touch are written back byte for byte.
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
    [[nodiscard]] QStringList lines() const;
    // The lines with the file lines they came from.
    [[nodiscard]] const QList<TextLines::Line>& sourcedLines() const { return m_lines; }
    // Replaces every line (the configuration editor writes its rows back); a line keeps the
    // bytes of its source line while its text is that line's.
    void setLines(QList<TextLines::Line> lines) { m_lines = std::move(lines); }
    [[nodiscard]] TextEncoding encoding() const { return m_encoding; }
    // The encoding the file was read in.
    [[nodiscard]] TextEncoding loadedEncoding() const { return m_file.encoding(); }
    // The encoding the next save writes (the operator's choice when the file's own cannot
    // hold what was typed).
    void setEncoding(TextEncoding encoding) { m_encoding = encoding; }
    // The characters of the lines that the encoding cannot hold; empty when it can hold all.
    [[nodiscard]] QString unencodable() const;
    // The file the lines make in the encoding, with what keeps it from being written as shown.
    [[nodiscard]] TextLines::Encoded encode() const { return m_file.encode(m_lines, m_encoding); }

    // Writes the lines: unchanged ones with their own bytes and line breaks, the others ended
    // by the file's line break (CR LF for a new file). False with `error` set when the file
    // cannot be written or its encoding cannot hold a line (nothing is replaced by "?"); the
    // file on disk is then left as it was.
    [[nodiscard]] bool save(const QString& path, QString* error = nullptr) const;

private:
    [[nodiscard]] qsizetype indexOfKey(const QString& key) const;

    TextLines m_file; // the lines as they were read, with their bytes
    QList<TextLines::Line> m_lines;
    TextEncoding m_encoding = TextEncoding::Ansi;
    State m_state = State::Missing;
    QString m_readError;
};
