/*
 * Builds each dialog on the stack, runs it through Stacking::execAbove and turns the outcome into
 * a plain value before the dialog is destroyed. Stacking::ownerFor chooses the owner from the
 * parent the caller gives. Where there is something to answer, giving up has its own result:
 * false, nullopt or an empty path.
 */
#include "gui/Questions.h"

#include "gui/WindowStacking.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Translates the interface's own icon type, which keeps QMessageBox out of the header.
QMessageBox::Icon boxIcon(Dialogs::MessageIcon icon) {
    switch (icon) {
    case Dialogs::MessageIcon::None:
        return QMessageBox::NoIcon;
    case Dialogs::MessageIcon::Information:
        return QMessageBox::Information;
    case Dialogs::MessageIcon::Warning:
        return QMessageBox::Warning;
    case Dialogs::MessageIcon::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QString askFile(QWidget* parent, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(Stacking::ownerFor(parent));
    dialog.setAcceptMode(mode);
    // Opening takes only a file that exists; saving also takes a name that is not there yet.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    // The test for an empty selection matters too, because constFirst needs at least one entry.
    if (Stacking::execAbove(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

bool Dialogs::askOkCancel(QWidget* parent, const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                    Stacking::ownerFor(parent));
    box.setDefaultButton(QMessageBox::Ok);
    // Escape and the close box count as Cancel, so they give false.
    return Stacking::execAbove(box) == QMessageBox::Ok;
}

std::optional<TextEncoding> Dialogs::askEncodingFor(QWidget* parent, TextEncoding current,
                                                    const QString& characters, const QString& note,
                                                    const QString& decline) {
    // All three strings go in with a single arg call. In a chain of calls, typed characters such
    // as "%3" would themselves be taken for a placeholder by the next one.
    QString text = QStringLiteral("这些字符不能以 %1 保存 : %2\n\n"
                                  "以下面的编码保存可以保留它们 (本程序都能读取)，或者%3。")
                       .arg(Text::encodingName(current), characters, decline);
    if (!note.isEmpty())
        text += QStringLiteral("\n\n") + note;
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), text, QMessageBox::NoButton,
                    Stacking::ownerFor(parent));
    QPushButton* utf8 =
        box.addButton(Text::encodingName(TextEncoding::Utf8Bom), QMessageBox::AcceptRole);
    QPushButton* utf16 =
        box.addButton(Text::encodingName(TextEncoding::Utf16Le), QMessageBox::AcceptRole);
    QPushButton* none = box.addButton(decline, QMessageBox::RejectRole);
    box.setDefaultButton(utf8);
    // Makes Escape and the close box act as `decline`, so leaving the box never picks an encoding.
    box.setEscapeButton(none);
    (void)Stacking::execAbove(box);
    // Both encoding buttons have the same role, so the answer is found by comparing the button
    // clicked rather than by the result of the dialog.
    if (box.clickedButton() == utf8)
        return TextEncoding::Utf8Bom;
    if (box.clickedButton() == utf16)
        return TextEncoding::Utf16Le;
    return std::nullopt;
}

void Dialogs::tell(QWidget* parent, MessageIcon icon, const QString& caption, const QString& text) {
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok, Stacking::ownerFor(parent));
    (void)Stacking::execAbove(box);
}

std::optional<QString> Dialogs::askText(QWidget* parent, const QString& caption,
                                        const QString& label, const QString& preset) {
    QInputDialog dialog(Stacking::ownerFor(parent));
    dialog.setWindowTitle(caption);
    dialog.setLabelText(label);
    dialog.setTextValue(preset);
    // An accepted empty input comes back as an empty string, which callers can tell from the
    // nullopt of a cancelled one.
    if (Stacking::execAbove(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString Dialogs::askFileToOpen(QWidget* parent) {
    return askFile(parent, QFileDialog::AcceptOpen);
}

QString Dialogs::askFileToSave(QWidget* parent) {
    return askFile(parent, QFileDialog::AcceptSave);
}
