#pragma once

#include "base/TextLines.h"

#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <optional>

class QTextDocument;

// The editor's script text (Memo1's document, one script line per block) together with the
// file it came from: each block remembers the file line it was loaded from, so that a save
// writes the lines nobody changed byte for byte. Block texts are read as they stand (not
// toPlainText(), which turns U+2028 into a line break and U+00A0 into a blank). The lines' texts
// are kept beside the document and brought up to date at each change from the blocks it
// touched, so that a rebuild of a long script takes them without reading every block.
class ScriptDocument final {
public:
    explicit ScriptDocument(QTextDocument& document);
    ~ScriptDocument();
    ScriptDocument(const ScriptDocument&) = delete;
    ScriptDocument& operator=(const ScriptDocument&) = delete;

    // Loads a script file (ScriptFile::load) into the document; the error text ("<path>:
    // <reason>"), the document unchanged, when it cannot be read.
    [[nodiscard]] QString load(const QString& path);

    // The encoding of the last file loaded or saved (GBK for a new script).
    [[nodiscard]] TextEncoding encoding() const { return m_file.encoding(); }
    // The characters of the lines as they stand that `encoding` cannot hold (each once).
    [[nodiscard]] QString unencodable(TextEncoding encoding) const;
    // Writes the lines in `encoding`; the file written is then the one later saves compare
    // with. False with `error` ("<path>: <reason>").
    [[nodiscard]] bool save(const QString& path, TextEncoding encoding, QString* error);

    // The lines with the file lines they came from; none for an empty new script.
    [[nodiscard]] QList<TextLines::Line> lines() const;
    // The lines' texts for a rebuild (one empty line for an empty script), as kept.
    [[nodiscard]] QStringList texts() const { return m_texts; }
    // The lines' texts read from every block of the document.
    [[nodiscard]] QStringList blockTexts() const;

    // Adds a line at the end; a closing empty line takes it, so that no empty line is left
    // before it to stop the preview.
    void appendLine(const QString& text);
    // The text of line `line` (from 0); nullopt when there is none.
    [[nodiscard]] std::optional<QString> lineText(int line) const;
    void replaceLine(int line, const QString& text);

private:
    void tagLines();
    // Brings the kept texts up to date after the document changed at `position`, where
    // `added` characters now stand.
    void contentsChanged(int position, int added);

    QTextDocument& m_document;
    TextLines m_file;
    QStringList m_texts; // the blocks' texts
    QMetaObject::Connection m_changes;
};
