#include "gui/Questions.h"

#include <QMessageBox>
#include <QPushButton>

bool Dialogs::askOkCancel(QWidget* parent, const QString& text, const QString& caption) {
    return QMessageBox::question(parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

std::optional<TextEncoding> Dialogs::askEncodingFor(QWidget* parent, TextEncoding current,
                                                    const QString& characters, const QString& note,
                                                    const QString& decline) {
    QString text = QStringLiteral("这些字符不能以 %1 保存 : %2\n\n"
                                  "以下面的编码保存可以保留它们 (本程序都能读取)，或者%3。")
                       .arg(Text::encodingName(current), characters, decline);
    if (!note.isEmpty())
        text += QStringLiteral("\n\n") + note;
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), text, QMessageBox::NoButton,
                    parent);
    QPushButton* utf8 =
        box.addButton(Text::encodingName(TextEncoding::Utf8Bom), QMessageBox::AcceptRole);
    QPushButton* utf16 =
        box.addButton(Text::encodingName(TextEncoding::Utf16Le), QMessageBox::AcceptRole);
    QPushButton* none = box.addButton(decline, QMessageBox::RejectRole);
    box.setDefaultButton(utf8);
    box.setEscapeButton(none);
    box.exec();
    if (box.clickedButton() == utf8)
        return TextEncoding::Utf8Bom;
    if (box.clickedButton() == utf16)
        return TextEncoding::Utf16Le;
    return std::nullopt;
}
