/*
 * Drives the popup's countdown by hand, without a window or a timer: a test shows a popup, calls
 * tick() once for each second and reads the caption and the two flags. Showing and counting are
 * separate states, since a popup can stay up without a count and a count can run on behind a
 * closed window. The caption is a third thing to watch, because it follows the ticks and not the
 * call that shows a popup.
 */
#include "notify/TimedPopupState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Captions after each tick, and whether the window still shows and counts afterwards.
struct Trace {
    QStringList captions;
    bool showing = false;
    bool counting = false;
};

// Records one caption for each tick but reads the flags only once, after the last, so a case that
// wants the state halfway has to ask for fewer ticks.
Trace tickTimes(TimedPopupState& popup, int ticks) {
    Trace trace;
    for (int i = 0; i < ticks; ++i) {
        popup.tick();
        trace.captions << popup.caption();
    }
    trace.showing = popup.isShowing();
    trace.counting = popup.isCounting();
    return trace;
}

TEST(TimedPopupState, CountsDownByTheConfiguredSecondsAndCloses) {
    // With "3" the count goes 2, 1, 0 and the tick that reaches 0 also closes the window. "x"
    // falls back to 10, so after 9 ticks one second is left and it still shows. Zero and negative
    // values start no count, and the caption then stays without a number.
    const struct {
        const char* closeWindow;
        int ticks;
        std::vector<const char*> captions; // empty: not checked
        bool showing;
        bool counting;
    } cases[] = {
        {"3", 3, {"提示 2", "提示 1", "提示 0"}, false, false},
        {"3", 2, {"提示 2", "提示 1"}, true, true},
        {"", 10, {}, false, false}, // 10 seconds when empty
        {"x", 9, {}, true, true},   // and when not an integer
        {"0", 5, {"提示", "提示", "提示", "提示", "提示"}, true, false},
        {"-2", 1, {"提示"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closeWindow);
        TimedPopupState popup;
        popup.ShowTimedPopup(QStringLiteral("A"), QString::fromUtf8(c.closeWindow));
        // Checked before the first tick, so that a hidden window at the end is known to come from
        // the count.
        EXPECT_TRUE(popup.isShowing());
        const Trace trace = tickTimes(popup, c.ticks);
        if (!c.captions.empty()) {
            QStringList expected;
            for (const char* caption : c.captions)
                expected << QString::fromUtf8(caption);
            EXPECT_EQ(trace.captions, expected);
        }
        EXPECT_EQ(trace.showing, c.showing);
        EXPECT_EQ(trace.counting, c.counting);
    }
}

TEST(TimedPopupState, EnterMarksBecomeLineBreaks) {
    TimedPopupState popup;
    popup.ShowTimedPopup(QStringLiteral("A#Enter#B#Enter#C"), QStringLiteral("3"));
    EXPECT_EQ(popup.text(), QStringLiteral("A\rB\rC"));
}

TEST(TimedPopupState, APopupWhileShowingResetsTheCountButStartsNoStoppedTimer) {
    TimedPopupState counting;
    counting.ShowTimedPopup(QStringLiteral("first"), QStringLiteral("3"));
    counting.tick();
    counting.ShowTimedPopup(QStringLiteral("second"), QStringLiteral("3"));
    EXPECT_EQ(counting.text(), QStringLiteral("second"));
    // The count is back at 3 while the caption still has the number of the earlier tick; the next
    // tick therefore gives "提示 2" a second time.
    EXPECT_EQ(counting.t(), 3);
    EXPECT_EQ(counting.caption(), QStringLiteral("提示 2")); // only ticks change it
    EXPECT_EQ(tickTimes(counting, 3).captions,
              (QStringList{QStringLiteral("提示 2"), QStringLiteral("提示 1"),
                           QStringLiteral("提示 0")}));

    // Shown with CloseWindow 0: no count; a new popup with 3 while it shows starts none.
    TimedPopupState stopped;
    stopped.ShowTimedPopup(QStringLiteral("stays"), QStringLiteral("0"));
    stopped.ShowTimedPopup(QStringLiteral("still stays"), QStringLiteral("3"));
    EXPECT_EQ(stopped.t(), 3);
    EXPECT_FALSE(stopped.isCounting());
    // Five ticks are more than the 3 seconds now set, so a running count would have closed the
    // window.
    const Trace trace = tickTimes(stopped, 5);
    EXPECT_TRUE(trace.showing);
    EXPECT_EQ(stopped.caption(), QStringLiteral("提示"));
    stopped.close();
    EXPECT_FALSE(stopped.isShowing());
}

TEST(TimedPopupState, ClosingKeepsTheCountRunningAndANewPopupResetsIt) {
    TimedPopupState popup;
    popup.ShowTimedPopup(QStringLiteral("A"), QStringLiteral("3"));
    popup.tick();
    popup.close(); // "关闭"
    EXPECT_FALSE(popup.isShowing());
    EXPECT_TRUE(popup.isCounting());
    // The count goes on while hidden: 3, then 2 before the close and 1 after it.
    popup.tick();
    EXPECT_EQ(popup.caption(), QStringLiteral("提示 1"));

    popup.ShowTimedPopup(QStringLiteral("B"), QStringLiteral("3"));
    EXPECT_TRUE(popup.isShowing());
    EXPECT_TRUE(popup.isCounting());
    EXPECT_EQ(popup.t(), 3);
    EXPECT_EQ(popup.caption(), QStringLiteral("提示 1"));
    EXPECT_EQ(tickTimes(popup, 3).captions.last(), QStringLiteral("提示 0"));
    EXPECT_FALSE(popup.isShowing());

    // Shown again after the count ended: the caption of the last tick stays until the next one.
    popup.ShowTimedPopup(QStringLiteral("C"), QStringLiteral("3"));
    EXPECT_EQ(popup.caption(), QStringLiteral("提示 0"));
    // Unlike a new popup over a window that still shows without a count, one that opens a hidden
    // window starts the count again.
    EXPECT_TRUE(popup.isCounting());
}

TEST(TimedPopupState, TheCountEndsHiddenWhenTheWindowWasClosed) {
    TimedPopupState popup;
    popup.ShowTimedPopup(QStringLiteral("A"), QStringLiteral("2"));
    popup.close();
    const Trace trace = tickTimes(popup, 2);
    EXPECT_FALSE(trace.showing);
    EXPECT_FALSE(trace.counting);
    popup.tick(); // a late tick of a stopped count changes nothing
    EXPECT_EQ(popup.caption(), QStringLiteral("提示 0"));
}

} // namespace
