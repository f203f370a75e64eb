#pragma once

#include "base/TextCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A text file held line by line together with the bytes each line had, so that a save writes
// the lines nobody changed back byte for byte: a GBK line with bytes that are no GBK (read as
// U+FFFD) comes back with those bytes, and every line keeps its own line break. Lines are split
// at CR LF, LF and a lone CR, in the file's own code units.
class TextLines final {
public:
    // A line as it stands now: its text and the file line it came from (-1: none).
    struct Line {
        QString text;
        qsizetype source = -1;
    };

    // A file made of lines: its bytes, or what keeps it from being written.
    struct Encoded {
        QByteArray bytes;
        // The characters (each once, in order) of new or changed lines that the encoding
        // cannot hold; the bytes are then not to be written.
        QString unencodable;
        QString error; // the code page could not be had
        // The lines (indexes into the lines encoded) that hold those characters.
        QList<qsizetype> unencodableLines;
        // The lines (indexes as above) that keep bytes of the file that are no text in its
        // encoding and that cannot be written back as they were (another encoding, or a UTF
        // file's changed line): the save writes them as U+FFFD.
        QList<qsizetype> alteredLines;
        [[nodiscard]] bool ok() const { return unencodable.isEmpty() && error.isEmpty(); }
    };

    // An empty GBK text whose lines will end in CR LF (a file the program creates).
    TextLines() = default;

    // Splits and decodes a file's bytes; the encoding as Text::detectEncoding gives it. False
    // with `error` when the code page cannot be had.
    [[nodiscard]] static TextLines decode(const QByteArray& bytes, bool acceptUtf8,
                                          QString* error = nullptr);

    [[nodiscard]] TextEncoding encoding() const { return m_encoding; }
    [[nodiscard]] qsizetype size() const { return m_lines.size(); }
    [[nodiscard]] const QString& text(qsizetype index) const { return m_lines[index].text; }
    [[nodiscard]] QStringList texts() const;
    // Every line with its own index as its source.
    [[nodiscard]] QList<Line> lines() const;

    // The file that `lines` make in `encoding`. A line whose text is that of its source line
    // (or, without a source, of a line not used yet with the same text) is written with that
    // line's bytes and line break, when `encoding` is the file's own; every other line is
    // encoded and ended by its source line's break, or (a new line) by the file's first line
    // break (CR LF in a file without one), breaks written in `encoding`. The last
    // line ends in a break when the file's last line did. The byte-order mark of `encoding` is
    // written where it has one.
    [[nodiscard]] Encoded encode(const QList<Line>& lines, TextEncoding encoding) const;
    // The same for lines without sources.
    [[nodiscard]] Encoded encode(const QStringList& lines, TextEncoding encoding) const;
    // Writes the file that `lines` make in `encoding` (encode()) whole to `path`. False with
    // `error` ("<path>: <cause>") when the code page cannot be had, a character of a new or
    // changed line cannot be held (never written as "?"), or the write fails; the file is then
    // as it was.
    [[nodiscard]] bool save(const QString& path, const QList<Line>& lines, TextEncoding encoding,
                            QString* error = nullptr) const;

    // The characters of `text` that `encoding` cannot hold, each once.
    [[nodiscard]] static QString unencodableIn(const QString& text, TextEncoding encoding);

private:
    struct SourceLine {
        QString text;
        QByteArray bytes;     // without the line break
        QByteArray lineBreak; // empty for a last line without one
        // GBK: the bytes read as U+FFFD, one byte for each U+FFFD of `text`, in order.
        QByteArray undecodable;
        bool lossy = false; // `text` does not give `bytes` back: some are no text
    };

    QList<SourceLine> m_lines;
    TextEncoding m_encoding = TextEncoding::Ansi;
    QByteArray m_break = QByteArrayLiteral("\r\n"); // in the file's code units
    bool m_endsWithBreak = true;
};
