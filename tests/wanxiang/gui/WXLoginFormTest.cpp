/*
 * Checks the real login dialog by comparing what its accessors return with the state of its
 * widgets. The widgets are found by object name, so renaming one in the dialog breaks these tests.
 * Button clicks are queued before the dialog's modal loop starts.
 */
#include "wanxiang/gui/WXLoginForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

template <class Widget> Widget& child(const QDialog& dialog, const char* name) {
    // A missing widget throws, because a gtest ASSERT cannot leave a function that returns a
    // reference. The dialog keeps ownership of the result.
    auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr)
        throw std::runtime_error(name);
    return *widget;
}

TEST(WXLoginForm, StartsWithTheDefaultListsAndKeepAliveOn) {
    TWXLoginForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("万象登录"));
    EXPECT_EQ(form.handledTypes(),
              QStringLiteral("8081,80008003,8000804C,8083,80008009,804A,8000804A,8082,8084,8062,"
                             "8086,80008041,80008004,80008005"));
    EXPECT_EQ(form.hiddenTypes(), QStringLiteral("80008002"));
    EXPECT_EQ(form.returnedTypes(), QStringLiteral("80008007,8000804A"));
    EXPECT_TRUE(form.keepAlive());
    EXPECT_EQ(child<QCheckBox>(form, "CheckBox1").text(), QStringLiteral("维持连接"));
    EXPECT_TRUE(child<QPushButton>(form, "OKBtn").isDefault());
    form.showLinkState(true);
    EXPECT_EQ(child<QLabel>(form, "Label1").text(), QStringLiteral("万象服务器已连接"));
    form.showLinkState(false);
    EXPECT_EQ(child<QLabel>(form, "Label1").text(), QStringLiteral("万象服务器已断开"));
}

TEST(WXLoginForm, KeepsWhatWasTypedAfterCancelAndAnswersOkForLogin) {
    TWXLoginForm form;
    child<QLineEdit>(form, "Edit3").setText(QStringLiteral("8081"));
    child<QCheckBox>(form, "CheckBox1").setChecked(false);
    // exec blocks until the dialog closes, so the click is queued first and runs inside its loop.
    QTimer::singleShot(0, &form, [&] { child<QPushButton>(form, "CancelBtn").click(); });
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    // Cancel does not roll the fields back, so the lists in force are whatever was typed last.
    EXPECT_EQ(form.returnedTypes(), QStringLiteral("8081"));
    EXPECT_FALSE(form.keepAlive());
    QTimer::singleShot(0, &form, [&] { child<QPushButton>(form, "OKBtn").click(); });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
}

} // namespace
