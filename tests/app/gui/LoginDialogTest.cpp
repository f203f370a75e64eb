/*
 * Drives the printer ID dialog through its line edit and two buttons, and checks when OK becomes
 * available, what ID comes back and which result each way of closing leaves. GoogleTest builds a
 * new fixture for each test, so each starts with an untouched dialog.
 */
#include "app/gui/LoginDialog.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace {

struct LoginDialogFixture : ::testing::Test {
    // Must stay the first member: the initialisers below search it for their widgets.
    TLogin_Form dialog;
    QLineEdit* edit = dialog.findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"));
    QPushButton* ok = dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
    QPushButton* cancel = dialog.findChild<QPushButton*>(QStringLiteral("BitBtn2"));

    void SetUp() override {
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(cancel, nullptr);
    }

    // Sends the events straight to the edit, so neither focus nor a visible window is needed. The
    // edit inserts `text`, not `key`; Backspace therefore passes none.
    void press(int key, const QString& text = QString()) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &up);
    }
};

TEST_F(LoginDialogFixture, OkIsDisabledUntilTextIsTypedAndStaysEnabledWhenEmptiedAgain) {
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));
    EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(ok->isEnabled());

    press(Qt::Key_7, QStringLiteral("7"));
    EXPECT_TRUE(ok->isEnabled());
    press(Qt::Key_Backspace);
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_TRUE(ok->isEnabled());
}

TEST_F(LoginDialogFixture, SettingAnEmptyTextLeavesOkDisabled) {
    // Neither call changes the text, which is already empty.
    edit->setText(QString());
    edit->insert(QString());
    EXPECT_FALSE(ok->isEnabled());
}

TEST_F(LoginDialogFixture, TheIdIsReturnedAsTyped) {
    edit->setText(QStringLiteral(" P7 "));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(dialog.printerId(), QStringLiteral(" P7 "));
}

TEST_F(LoginDialogFixture, EnterAcceptsOnlyOnceOkIsEnabled) {
    dialog.show();
    press(Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    // Rejected is also a new dialog's initial result, so the visibility check above is what proves
    // that Enter did not close it.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    press(Qt::Key_A, QStringLiteral("A"));
    press(Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.printerId(), QStringLiteral("A"));
}

TEST_F(LoginDialogFixture, ButtonsCloseWithTheirResults) {
    const struct {
        QPushButton* button;
        QDialog::DialogCode result;
    } cases[] = {{cancel, QDialog::Rejected}, {ok, QDialog::Accepted}};
    // OK needs text first, since click() does nothing on a disabled button.
    edit->setText(QStringLiteral("P1"));
    for (const auto& c : cases) {
        // -1 is neither Rejected (0) nor Accepted (1), so a leftover result cannot pass the check.
        dialog.setResult(-1);
        dialog.show();
        c.button->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), c.result);
    }
}

} // namespace
