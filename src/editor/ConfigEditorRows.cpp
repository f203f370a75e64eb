#include "editor/ConfigEditorRows.h"

void ConfigEditorRows::load(const QString& path) {
    m_file = ConfigFile::load(path);
    m_rows.clear();
    for (const QString& line : m_file.lines()) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            m_rows.append({line, QString(), false});
        else
            m_rows.append({line.left(eq), line.mid(eq + 1), true});
    }
}

void ConfigEditorRows::setValue(int index, const QString& value) {
    if (index >= 0 && index < m_rows.size())
        m_rows[index].value = value;
}

bool ConfigEditorRows::addRow(const QString& key) {
    if (key.isEmpty())
        return false;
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

QStringList ConfigEditorRows::lines() const {
    QStringList lines;
    for (const Row& row : m_rows)
        lines.append(!row.hadEquals && row.value.isEmpty() ? row.key : row.key + u'=' + row.value);
    return lines;
}

ConfigEditorRows::WriteOutcome ConfigEditorRows::write(const QString& path, QString* error) const {
    if (m_file.state() == ConfigFile::State::Unreadable) {
        if (error)
            *error = m_file.readError();
        return WriteOutcome::Unreadable;
    }
    const QStringList rows = lines();
    // Rewriting the same lines could only change the file's line breaks or bytes that did not
    // decode; the file is left as it is.
    if (m_file.state() == ConfigFile::State::Loaded && rows == m_file.lines())
        return WriteOutcome::Unchanged;
    ConfigFile file = m_file;
    file.setLines(rows);
    return file.save(path, error) ? WriteOutcome::Written : WriteOutcome::Failed;
}
