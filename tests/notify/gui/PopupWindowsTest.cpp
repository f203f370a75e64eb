#include "base/LogLine.h"
#include "notify/ConfirmList.h"
#include "notify/gui/ConfirmPopup.h"
#include "notify/gui/TimedPopup.h"
#include "notify/TimedPopupState.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(TimedPopupWindow, FollowsItsStateAndTicksWithItsTimer) {
    TimedPopupState state;
    TForm5 window(state);
    auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    auto* timer = window.findChild<QTimer*>(QStringLiteral("Timer1"));
    auto* close = window.findChild<QPushButton*>(QStringLiteral("Button1"));
    ASSERT_TRUE(memo && timer && close);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(timer->interval(), 1000);

    state.ShowTimedPopup(QStringLiteral("A#Enter#B#Enter#C"), QStringLiteral("3"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isModal());
    EXPECT_EQ(memo->document()->blockCount(), 3);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("A\nB\nC"));
    EXPECT_TRUE(timer->isActive());

    window.tick();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("提示 2"));
    close->click(); // hidden, still counting
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(timer->isActive());
    window.tick();
    window.tick();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("提示 0"));
    EXPECT_FALSE(timer->isActive());

    state.ShowTimedPopup(QStringLiteral("again"), QStringLiteral("0"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(timer->isActive());
    window.reject(); // the close box or Escape acts as "关闭"
    EXPECT_FALSE(state.isShowing());
}

void type(QWidget& widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&widget, &press);
    }
}

// What the operator types stays through the ticks; only a new popup replaces it.
TEST(TimedPopupWindow, TheMemoKeepsWhatIsTypedUntilANewPopup) {
    TimedPopupState state;
    TForm5 window(state);
    auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    ASSERT_TRUE(memo);
    state.ShowTimedPopup(QStringLiteral("3号桌#Enter#已下单"), QStringLiteral("5"));
    memo->moveCursor(QTextCursor::End);
    type(*memo, QStringLiteral("XYZ"));
    window.tick();
    window.tick();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("提示 3"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("3号桌\n已下单XYZ"));
    EXPECT_EQ(memo->textCursor().position(), memo->toPlainText().size());

    state.ShowTimedPopup(QStringLiteral("3号桌#Enter#已下单"), QStringLiteral("5"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("3号桌\n已下单"));

    // A line of a million characters is shown cut, as a log line is.
    state.ShowTimedPopup(QStringLiteral("头#Enter#") + QString(1'000'000, u'字'),
                         QStringLiteral("5"));
    ASSERT_EQ(memo->document()->blockCount(), 2);
    EXPECT_EQ(memo->document()->lastBlock().text(), Log::cutLine(QString(1'000'000, u'字')));
    EXPECT_EQ(state.text().size(), 1'000'002); // the model keeps it whole, for speaking
    // And of 5,000 lines it shows the first ones, as a log entry does.
    state.ShowTimedPopup(QStringLiteral("第1行#Enter#").repeated(5000), QStringLiteral("5"));
    ASSERT_EQ(memo->document()->blockCount(), Log::kMaxEntryLines);
    EXPECT_EQ(memo->document()->lastBlock().text(), QStringLiteral("…(省略 4002 行)"));
}

// A key as the keyboard sends it, with its text ("\t" for Tab, "\r" for Return).
void press(QWidget& widget, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&widget, &press);
}

// Tab in the notice goes on to "关闭" and types nothing: the operator's Tab never lands in it.
TEST(TimedPopupWindow, TabInTheMemoMovesToTheCloseButton) {
    TimedPopupState state;
    TForm5 window(state);
    auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    auto* close = window.findChild<QPushButton*>(QStringLiteral("Button1"));
    ASSERT_TRUE(memo && close);
    state.ShowTimedPopup(QStringLiteral("3号桌"), QStringLiteral("0"));
    memo->setFocus();
    ASSERT_EQ(window.focusWidget(), memo);
    press(*memo, Qt::Key_Tab, QStringLiteral("\t"));
    EXPECT_EQ(window.focusWidget(), close);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("3号桌"));
}

// A row shows what fits; its tooltip holds the whole notice (wrapped), bounded as a popup's
// text is.
TEST(ConfirmPopupWindow, EachRowsTooltipHoldsTheWholeNotice) {
    ConfirmList list;
    TForm7 window(list, [](quint64) {});
    auto* listBox = window.findChild<QListWidget*>(QStringLiteral("ListBox1"));
    ASSERT_TRUE(listBox);
    const QString longNotice =
        QStringLiteral("3号桌 已下单: ") + QStringLiteral("宫保鸡丁 ").repeated(60);
    list.add(longNotice, PushEntry{});
    list.add(QString(1'000'000, u'x'), PushEntry{});
    QTextDocument tooltip;
    tooltip.setHtml(listBox->item(0)->toolTip());
    EXPECT_EQ(tooltip.toPlainText().simplified(), longNotice.simplified());
    tooltip.setHtml(listBox->item(1)->toolTip());
    EXPECT_EQ(tooltip.toPlainText(), Log::cutLine(QString(1'000'000, u'x')));
}

// Enter on a selected notice does what the button does; with none selected, or while a push is
// under way, it does nothing.
TEST(ConfirmPopupWindow, EnterOnASelectedNoticePushesIt) {
    struct Case {
        const char* name;
        int selectedRow;
        bool pushing;
        int pushes;
    };
    for (const Case& c : {Case{"selected", 1, false, 1}, Case{"none selected", -1, false, 0},
                          Case{"push under way", 1, true, 0}}) {
        SCOPED_TRACE(c.name);
        ConfirmList list;
        QList<quint64> pushed;
        TForm7 window(list, [&](quint64 id) { pushed << id; });
        auto* listBox = window.findChild<QListWidget*>(QStringLiteral("ListBox1"));
        ASSERT_TRUE(listBox);
        list.add(QStringLiteral("第一条"), PushEntry{});
        const quint64 second = list.add(QStringLiteral("第二条"), PushEntry{});
        list.setShowing(true);
        listBox->setCurrentRow(c.selectedRow);
        list.setPushing(c.pushing);
        press(*listBox, Qt::Key_Return, QStringLiteral("\r"));
        ASSERT_EQ(pushed.size(), c.pushes);
        if (c.pushes > 0) {
            EXPECT_EQ(pushed.first(), second);
        }
    }
}

TEST(ConfirmPopupWindow, ShowsTheListAndPushesTheSelectedItem) {
    ConfirmList list;
    QList<quint64> pushed;
    TForm7 window(list, [&](quint64 id) { pushed << id; });
    auto* listBox = window.findChild<QListWidget*>(QStringLiteral("ListBox1"));
    auto* button = window.findChild<QPushButton*>(QStringLiteral("SpeedButton1"));
    ASSERT_TRUE(listBox && button);
    EXPECT_EQ(button->text(), QStringLiteral("确认"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(listBox->palette().color(QPalette::Text), QColor(0, 0, 128));
    EXPECT_EQ(listBox->palette().color(QPalette::Base),
              window.palette().color(QPalette::ToolTipBase));

    PushEntry entry;
    entry.ButtonCaption = "OK";
    const quint64 first = list.add(QStringLiteral("第一条"), entry);
    const quint64 second = list.add(QStringLiteral("第二条"), PushEntry{});
    list.setShowing(true);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(listBox->count(), 2);
    EXPECT_EQ(button->text(), QStringLiteral("OK"));
    EXPECT_EQ(listBox->visualItemRect(listBox->item(0)).height(), 21);

    listBox->setCurrentRow(1);
    EXPECT_TRUE(button->isEnabled());
    list.setPushing(true);
    EXPECT_FALSE(button->isEnabled());
    list.setPushing(false);
    button->click();
    EXPECT_EQ(pushed, QList<quint64>{second});

    // A row of a million characters is shown cut, as a log line is.
    const quint64 huge = list.add(QString(1'000'000, u'x'), PushEntry{});
    EXPECT_EQ(listBox->item(2)->text(), Log::cutLine(QString(1'000'000, u'x')));
    list.remove(huge);

    list.remove(second);
    EXPECT_EQ(listBox->count(), 1);
    EXPECT_FALSE(button->isEnabled());
    window.reject(); // no close control of its own
    EXPECT_TRUE(window.isVisible());
    list.remove(first);
    list.setShowing(false);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
