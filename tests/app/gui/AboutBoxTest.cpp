/*
 * Checks the about box through its child widgets, which are found by object name: the version
 * label before and after showing, the notes, and the way OK closes the dialog.
 */
#include "app/gui/AboutBox.h"

#include "app/AboutNotes.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

TEST(AboutBox, ShowsTheVersionWhenShown) {
    TAboutBox box;
    auto* productName = box.findChild<QLabel*>(QStringLiteral("ProductName"));
    ASSERT_NE(productName, nullptr);
    EXPECT_EQ(productName->text(), QStringLiteral("Product Name"));
    // The label holds its placeholder until the box is shown, so the order of these checks
    // matters.
    box.show();
    EXPECT_EQ(productName->text(), QStringLiteral("4.152"));
}

TEST(AboutBox, HoldsTheNotesReadOnlyAndClosesWithOk) {
    TAboutBox box;
    auto* memo = box.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    auto* ok = box.findChild<QPushButton*>(QStringLiteral("OKButton"));
    ASSERT_NE(memo, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(memo->isReadOnly());
    // One text block per note: a note containing a line break would fail here.
    EXPECT_EQ(memo->document()->blockCount(), aboutNotes().size());
    EXPECT_EQ(memo->toPlainText().split(u'\n'), aboutNotes());
    EXPECT_TRUE(ok->isDefault());

    box.show();
    ok->click();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

} // namespace
