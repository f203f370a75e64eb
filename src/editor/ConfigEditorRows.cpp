/*
 * Holds a configuration file as key and value rows for a grid and turns them back into lines for
 * saving. Loading splits each line at its first "="; edits touch the rows alone, while the loaded
 * file object keeps the original lines and the chosen encoding. Checking and writing both rebuild
 * the lines from the rows and hand them to a copy of that object, so neither changes it.
 */
#include "editor/ConfigEditorRows.h"

void ConfigEditorRows::load(const QString& path) {
    m_file = ConfigFile::load(path);
    m_rows.clear();
    for (const TextLines::Line& line : m_file.sourcedLines()) {
        const qsizetype eq = line.text.indexOf(u'=');
        if (eq < 0)
            m_rows.append({line.text, QString(), false, line.source});
        else
            m_rows.append({line.text.left(eq), line.text.mid(eq + 1), true, line.source});
    }
}

void ConfigEditorRows::setValue(int index, const QString& value) {
    if (index >= 0 && index < m_rows.size())
        m_rows[index].value = value;
}

bool ConfigEditorRows::addRow(const QString& key) {
    if (key.isEmpty())
        return false;
    // The source stays at -1, since no file line stands behind this row.
    m_rows.append({key, QString(), true});
    return true;
}

bool ConfigEditorRows::deleteGridRow(int gridRow) {
    if (gridRow < 1 || gridRow > m_rows.size())
        return false;
    m_rows.removeAt(gridRow - 1);
    return true;
}

bool ConfigEditorRows::addPresetKey(const QString& key) {
    for (const Row& row : m_rows)
        if (row.key.compare(key, Qt::CaseInsensitive) == 0)
            return false;
    m_rows.append({key, QString(), true});
    return true;
}

QList<TextLines::Line> ConfigEditorRows::sourcedLines() const {
    QList<TextLines::Line> lines;
    // A line that came without "=" goes back without one while its value is empty: "abc" stays
    // "abc", but becomes "abc=1" once 1 is typed. A row that had its "=" keeps it, even with an
    // empty value.
    for (const Row& row : m_rows)
        lines.append({!row.hadEquals && row.value.isEmpty() ? row.key : row.key + u'=' + row.value,
                      row.source});
    return lines;
}

QStringList ConfigEditorRows::lines() const {
    QStringList texts;
    for (const TextLines::Line& line : sourcedLines())
        texts.append(line.text);
    return texts;
}

ConfigEditorRows::SaveCheck ConfigEditorRows::check(TextEncoding encoding) const {
    ConfigFile file = m_file;
    file.setLines(sourcedLines());
    file.setEncoding(encoding);
    const TextLines::Encoded encoded = file.encode();
    SaveCheck check;
    check.unencodable = encoded.unencodable;
    // A row is the line of the same index; grid rows count from 1.
    for (const qsizetype line : encoded.unencodableLines)
        check.unencodableRows.append(int(line) + 1);
    for (const qsizetype line : encoded.alteredLines)
        check.alteredRows.append(int(line) + 1);
    return check;
}

ConfigEditorRows::WriteOutcome ConfigEditorRows::write(const QString& path, QString* error) const {
    // This comes before anything is written: after a failed read the rows do not stand for the
    // file's content, and saving them would replace it.
    if (m_file.state() == ConfigFile::State::Unreadable) {
        if (error)
            *error = m_file.readError();
        return WriteOutcome::Unreadable;
    }
    // The same lines in the same encoding: the file is left as it is.
    if (m_file.state() == ConfigFile::State::Loaded && lines() == m_file.lines() &&
        m_file.encoding() == m_file.loadedEncoding())
        return WriteOutcome::Unchanged;
    ConfigFile file = m_file;
    file.setLines(sourcedLines());
    return file.save(path, error) ? WriteOutcome::Written : WriteOutcome::Failed;
}
