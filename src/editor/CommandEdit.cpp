#include "editor/CommandEdit.h"

#include "editor/ParameterGrid.h"
#include "editor/PrintDataEditor.h"

#include <optional>
#include <tuple>
#include <utility>

namespace {

// `text` split at the first occurrence of `separator`: before it, and from it on.
std::pair<QString, QString> splitAtFirst(const QString& text, QChar separator) {
    const qsizetype at = text.indexOf(separator);
    return at < 0 ? std::pair(text, QString()) : std::pair(text.left(at), text.mid(at));
}

// The command text of the form split into its command part and its parameter part.
std::pair<QString, QString> formParts(const QString& command) {
    const auto [commandPart, rest] = splitAtFirst(command, u'|');
    return {commandPart, rest.mid(1)};
}

// `original` with the fields at which `before` and `after` differ taken from `after`; nullopt
// when the two do not have the same fields (a value typed with a "," in it).
std::optional<QString> changedFields(const QString& original, const QString& before,
                                     const QString& after) {
    const QStringList from = before.split(u',');
    const QStringList to = after.split(u',');
    if (from.size() != to.size())
        return std::nullopt;
    QStringList fields = original.split(u',');
    for (qsizetype i = 0; i < to.size(); ++i) {
        if (from[i] == to[i])
            continue;
        while (fields.size() <= i)
            fields.append(QString());
        fields[i] = to[i];
    }
    return fields.join(u',');
}

} // namespace

CommandEdit::CommandEdit(const PrintDataEditor& editor, const QString& line)
    : m_line(line) {
    const auto [command, afterCommand] = splitAtFirst(line, u'$');
    m_afterCommand = afterCommand;
    const auto [commandPart, fromBar] = splitAtFirst(command, u'|');
    m_hasBar = !fromBar.isEmpty();
    std::tie(m_parameters, m_afterParameters) = splitAtFirst(fromBar.mid(1), u'|');
    std::tie(m_firstCommand, m_otherCommands) = splitAtFirst(commandPart, u';');
    m_template = editor.GetOldOrderString(m_firstCommand + u'|' + m_parameters);
    if (!m_template.isEmpty()) {
        ParameterGrid defaults;
        defaults.SetVLE(m_template);
        m_unchanged = defaults.GetVLEStr();
    }
}

QString CommandEdit::apply(const QString& edited) const {
    if (edited == m_unchanged)
        return m_line;
    const auto [beforeCommand, beforeParameters] = formParts(m_unchanged);
    const auto [afterCommand, afterParameters] = formParts(edited);
    std::optional<QString> command = changedFields(m_firstCommand, beforeCommand, afterCommand);
    std::optional<QString> parameters =
        changedFields(m_parameters, beforeParameters, afterParameters);
    // A value that brought a "," or "|" of its own changes the fields' order: the form's text
    // is taken as it stands.
    if (!command || !parameters || edited.count(u'|') != m_unchanged.count(u'|')) {
        command = afterCommand;
        parameters = afterParameters;
    }
    const bool bar = m_hasBar || !parameters->isEmpty();
    return *command + m_otherCommands + (bar ? QStringLiteral("|") : QString()) + *parameters +
           m_afterParameters + m_afterCommand;
}
