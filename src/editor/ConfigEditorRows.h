#pragma once

#include "base/ConfigFile.h"

#include <QList>
#include <QString>
#include <QStringList>

// The rows of the configuration editor: one per line of config.ini, the text before the first
// "=" its key, the rest its value. Keys need not be unique; rows keep the file's order.
class ConfigEditorRows final {
public:
    struct Row {
        QString key;
        QString value;
        bool hadEquals = true; // false: the line had no "=" (written back as it came)
        qsizetype source = -1; // the file line it came from; -1 for a row added
    };

    // What writing the rows in an encoding would do to them.
    struct SaveCheck {
        QString unencodable;        // the characters it cannot hold (each once)
        QList<int> unencodableRows; // the grid rows (from 1) that hold them
        // The grid rows holding bytes of the file that are no text in its encoding and that
        // this save cannot keep: they would be written as U+FFFD.
        QList<int> alteredRows;
        [[nodiscard]] bool clean() const { return unencodable.isEmpty() && alteredRows.isEmpty(); }
    };

    enum class WriteOutcome {
        Written,
        Unchanged,  // the rows are the file's lines: nothing was written
        Unreadable, // the file could not be read at loading: it is never replaced
        Failed,     // the file could not be written; the old one is left whole
    };

    // Reads `path`, replacing the rows.
    void load(const QString& path);

    [[nodiscard]] ConfigFile::State state() const { return m_file.state(); }
    [[nodiscard]] QString readError() const { return m_file.readError(); }
    [[nodiscard]] TextEncoding encoding() const { return m_file.encoding(); }

    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }
    void setValue(int index, const QString& value);
    // A row of `key` with an empty value at the end; nothing for an empty key.
    bool addRow(const QString& key);
    // Deletes grid row `gridRow` (data rows count from 1; row 0 is the title row); false when
    // it names no data row.
    bool deleteGridRow(int gridRow);
    // A row of `key` with an empty value at the end, unless a row of that key (letter case
    // ignored) is there.
    bool addPresetKey(const QString& key);

    // The file's lines as the rows make them: key, "=" and value.
    [[nodiscard]] QStringList lines() const;

    // What writing the rows in `encoding` would refuse or alter.
    [[nodiscard]] SaveCheck check(TextEncoding encoding) const;
    // The encoding the rows are written in: the file's own unless the operator chose another.
    void setEncoding(TextEncoding encoding) { m_file.setEncoding(encoding); }

    // Writes the rows to `path` in that encoding (beside it, then renamed over it), the rows
    // nobody changed byte for byte. `error` is set for Unreadable and Failed.
    [[nodiscard]] WriteOutcome write(const QString& path, QString* error = nullptr) const;

private:
    [[nodiscard]] QList<TextLines::Line> sourcedLines() const;

    ConfigFile m_file;
    QList<Row> m_rows;
};
