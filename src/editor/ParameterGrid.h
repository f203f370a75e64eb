#pragma once

#include <QList>
#include <QString>

// The rows of the command parameter form: one row per placeholder label of a command template.
// A placeholder is a field "#ZEB_" + label + "_" + default; the template has at most two parts
// separated by "|", each of fields separated by ",".
class ParameterGrid final {
public:
    struct Row {
        QString label;
        QString value;
    };

    // Fills the rows from `SetStr` (replacing what they held) and returns their number. A
    // second placeholder of a label replaces that row's value; one with an empty default
    // removes the label's row.
    int SetVLE(const QString& SetStr);
    // The template of the last SetVLE with every placeholder replaced by its row's value (the
    // empty text for a label without a row).
    [[nodiscard]] QString GetVLEStr() const;

    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }
    [[nodiscard]] int rowCount() const { return static_cast<int>(m_rows.size()); }
    // The value of the label's row; empty when there is none.
    [[nodiscard]] QString value(const QString& label) const;
    void setValue(int row, const QString& value);
    [[nodiscard]] const QString& SourceString() const { return m_source; }

    // A template field that is a placeholder: the text before its first "_" is "#ZEB".
    [[nodiscard]] static bool isPlaceholder(const QString& field);

private:
    [[nodiscard]] qsizetype indexOf(const QString& label) const;

    QList<Row> m_rows;
    QString m_source;
};
