#include "gui/QtTranslations.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// With the desktop in Chinese the standard buttons and the file dialog speak Chinese; a
// language without Qt translations keeps Qt's English.
TEST(QtTranslations, StandardDialogsSpeakTheDesktopsLanguage) {
    EXPECT_FALSE(Desktop::installQtTranslations(QLocale(QLocale::Yoruba, QLocale::Nigeria)));
    ASSERT_TRUE(Desktop::installQtTranslations(QLocale(QLocale::Chinese, QLocale::China)))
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
