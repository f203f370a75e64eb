#pragma once

#include <QString>

class PrintDataEditor;

// A script line taken apart for editing its first command through the parameter form (a
// double-click on its preview): the command and the line's parameters are offered with their
// values as defaults, and what the operator changes goes back into those fields alone. The
// other commands of the line (after ";"), fields the template has no placeholder for, text after
// a second "|" and after the "$" stay as they were, and a form confirmed without a change leaves
// the line exactly as it was.
class CommandEdit final {
public:
    CommandEdit(const PrintDataEditor& editor, const QString& line);

    // The template with the line's values as defaults (GetOldOrderString of the first command
    // and the parameters); empty when the command's name has no template.
    [[nodiscard]] const QString& templateText() const { return m_template; }

    // The line after the form: `edited` is the command text the form gave back for
    // templateText().
    [[nodiscard]] QString apply(const QString& edited) const;

private:
    QString m_line;
    QString m_firstCommand;  // the command part up to its first ";"
    QString m_otherCommands; // from that ";" on (empty without one)
    QString m_parameters;    // between the first and the second "|"
    bool m_hasBar = false;
    QString m_afterParameters; // from the second "|" on
    QString m_afterCommand;    // from the "$" on
    QString m_template;
    QString m_unchanged; // the form's command text for the defaults as they are offered
};
