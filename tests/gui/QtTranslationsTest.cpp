#include "gui/QtTranslations.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Qt's own texts are Chinese whatever the desktop's locale; a Chinese desktop keeps its region.
TEST(QtTranslations, TheLanguageIsChineseWhateverTheDesktop) {
    const struct {
        const char* desktop;
        const char* expected;
    } cases[] = {
        {"C", "zh_CN"},     {"en_US", "zh_CN"}, {"de_DE", "zh_CN"},
        {"zh_CN", "zh_CN"}, {"zh_TW", "zh_TW"}, {"zh_HK", "zh_HK"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Desktop::translationLocale(QLocale(QString::fromLatin1(c.desktop))).name(),
                  QString::fromLatin1(c.expected))
            << c.desktop;
}

// Under any desktop the standard buttons and the file dialog speak Chinese; a language without
// Qt translations keeps Qt's English.
TEST(QtTranslations, StandardDialogsSpeakChinese) {
    EXPECT_FALSE(Desktop::installQtTranslations(QLocale(QLocale::Yoruba, QLocale::Nigeria)));
    ASSERT_TRUE(Desktop::installQtTranslations(Desktop::translationLocale(QLocale::c())))
        << "qt6-translations-l10n is missing";
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("?"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(dialog.labelText(QFileDialog::Reject), QStringLiteral("取消"));
    EXPECT_EQ(dialog.labelText(QFileDialog::FileName), QStringLiteral("文件名称(&N)："));
}

} // namespace
