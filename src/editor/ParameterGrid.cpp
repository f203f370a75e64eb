/*
 * Turns a command template into label and value rows and puts the rows' values back into it.
 * SetVLE keeps the template text and collects its placeholders, setValue changes a row, and
 * GetVLEStr then fills in the kept template. Rows are found by label, so placeholders sharing a
 * label share one value.
 */
#include "editor/ParameterGrid.h"

#include "base/MyFunctions.h"

namespace {

const QString kBar = QStringLiteral("|");
const QString kComma = QStringLiteral(",");
const QString kPiece = QStringLiteral("_");

// Calls `visit` with each field of `part` from the first until one is empty.
template <class Visit> void forEachField(const QString& part, Visit visit) {
    // An empty field ends the walk even when more follow: "a,,b" visits only a.
    for (int i = 1;; ++i) {
        const QString field = GetFieldStr(part, kComma, i);
        if (field.isEmpty())
            return;
        visit(field);
    }
}

} // namespace

bool ParameterGrid::isPlaceholder(const QString& field) {
    return GetFieldStr(field, kPiece, 1) == u"#ZEB";
}

qsizetype ParameterGrid::indexOf(const QString& label) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].label == label)
            return i;
    return -1;
}

int ParameterGrid::SetVLE(const QString& SetStr) {
    m_rows.clear();
    m_source = SetStr;
    for (int part = 1; part <= 2; ++part) {
        forEachField(GetFieldStr(SetStr, kBar, part), [this](const QString& field) {
            if (!isPlaceholder(field))
                return;
            const QString label = GetFieldStr(field, kPiece, 2);
            const QString defaultValue = GetFieldStr(field, kPiece, 3);
            const qsizetype row = indexOf(label);
            // A label left without a row is not offered in the form. A later placeholder of the
            // same label that has a default adds the row again, at the end.
            if (defaultValue.isEmpty()) {
                if (row >= 0)
                    m_rows.removeAt(row);
            } else if (row >= 0) {
                m_rows[row].value = defaultValue;
            } else {
                m_rows.append({label, defaultValue});
            }
        });
    }
    return rowCount();
}

QString ParameterGrid::GetVLEStr() const {
    QString result = m_source;
    // The second part is taken after the first one's values are in: a value may hold a "|".
    for (int part = 1; part <= 2; ++part) {
        // The part is cut out before the visits begin, so replacing text in the result does not
        // disturb the walk. With 20 in row a, "X,#ZEB_a_10" becomes "X,20".
        forEachField(GetFieldStr(result, kBar, part), [&](const QString& field) {
            if (isPlaceholder(field))
                ReplaceSubStr(result, field, value(GetFieldStr(field, kPiece, 2)), false);
        });
    }
    return result;
}

QString ParameterGrid::value(const QString& label) const {
    const qsizetype row = indexOf(label);
    return row < 0 ? QString() : m_rows[row].value;
}

void ParameterGrid::setValue(int row, const QString& value) {
    if (row >= 0 && row < m_rows.size())
        m_rows[row].value = value;
}
