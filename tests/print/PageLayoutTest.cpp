/*
 * Checks how a page script becomes a page height, an error line and a pen width kept by the
 * canvas. In these scripts `$` ends a line, `;` separates the commands on it, and after the first
 * `|` come the y, the size and the occupied height those commands share. A y of -1 stands for the
 * running position, which an occupied height moves on. The table gives every script a canvas of
 * its own, so its cases cannot affect one another; the separate tests reuse one canvas where the
 * state left behind is the point.
 */
#include "print/PageCanvas.h"
#include "PrintTestSupport.h"

#include <gtest/gtest.h>

namespace {

// One script with its expected result. WorkedExample shows the arithmetic: SET_Y puts the running
// y at 10, text A occupies 30 and moves it to 40, text B at y -2 adds nothing, and the line at 40
// takes the larger of size 2 and occupied 3, giving 43.
struct ScriptCase {
    const char* name;
    const char* script;
    int pageHeight;
    // A height of 0 does not mean failure, since an empty script has it too; only this field tells
    // the two apart. It quotes just the script line that failed, without its `$`, then a colon and
    // the reason.
    const char* failureLine; // "" when the render succeeds
};

// Page heights and main-log lines of the script language's edge cases.
const ScriptCase kScripts[] = {
    {"EmptyScript", "", 0, ""},
    {"DollarFirstDrawsNothing", "$D_HX,0,576|10,2,3$", 0, ""},
    {"EmptyLineEndsScript", "D_HX,0,800|100,2,3$$D_TEXT,20,0,X|500,9,30$", 103, ""},
    {"ClosingDollarHarmless", "D_HX,0,800|100,2,3$", 103, ""},
    {"MissingParameterPart", "D_HX,0,800", 0, "D_HX,0,800:'''' is not a valid integer value"},
    {"SetYWithoutField2", "SET_Y|10,-1,-1", 0, "SET_Y|10,-1,-1:'''' is not a valid integer value"},
    {"SetYSetsRunningY", "SET_Y,-1|10,-1,-1$D_HX,0,100|-1,1,-1$", 11, ""},
    {"OnlySetYCountsNothing", "SET_Y,-1|500,-1,-1", 0, ""},
    {"UnlistedNameAdvances", "FOO,5|-1,9,30$D_HX,0,100|-1,1,-1$", 31, ""},
    {"UnlistedNameConvertsX", "FOO,x|-1,9,30", 0,
     "FOO,x|-1,9,30:''x'' is not a valid integer value"},
    {"NamesCompareWithCase", "d_text,20,0,a|-1,9,30$D_hx,0,10|50,1,-1$D_HX,0,10|-1,1,-1$", 31, ""},
    {"LineBreakMakesNameUnlisted", "\nD_HX,0,576|10,2,3", 0, ""},
    {"CommaEndsText", "D_TEXT,20,0,a,b|100,9,30", 130, ""},
    {"TextWidthNeverConverted", "D_TEXT,20,abc,Total|100,9,30", 130, ""},
    {"FieldsBeyondIgnored", "D_HX,0,576,zzz|10,2,3", 13, ""},
    {"SecondBarIgnored", "D_HX,0,576|10,2,3|zz", 13, ""},
    {"EmptyCommandEndsLine", "FOO,0;;D_HX,0,10|10,1,-1", 0, ""},
    {"ClosingSemicolonHarmless", "D_HX,0,10;|10,1,-1", 11, ""},
    {"EmptyCommandPartAdvances", "|-1,-1,30$D_HX,0,10|-1,1,-1$", 31, ""},
    {"WorkedExample",
     "SET_Y,-1|10,-1,-1$D_TEXT,20,0,A|-1,9,30$D_TEXT,300,0,B|-2,9,-1$D_HX,0,576|-1,2,3$", 43, ""},
    {"SetYToMinusOne", "SET_Y,-1|-1,-1,-1$D_HX,0,10|-1,1,5$", 4, ""},
    {"NegativeOccupiedMovesUp", "SET_Y,-1|100,-1,-1$FOO,0|-1,-1,-5$D_HX,0,10|-1,1,-1$", 96, ""},
    {"OccupiedMinusOneKeepsY", "SET_Y,-1|100,-1,-1$FOO,0|-1,-1,-1$D_HX,0,10|-1,1,-1$", 101, ""},
    {"ExplicitYStillAdvances", "D_TEXT,0,0,a|500,9,30$D_HX,0,10|-1,1,-1$", 530, ""},
    {"TextAtExplicitY", "D_TEXT,20,0,Hello|100,12,30$", 130, ""},
    {"TextAtRunningYAddsNoHeight", "D_TEXT,20,0,Hello|-1,12,30$", 0, ""},
    {"TextAtPreviousYCountsNothing", "SET_Y,-1|50,-1,-1$D_TEXT,20,0,Hello|-2,12,30$", 0, ""},
    {"LineAtPreviousYCountsNothing", "SET_Y,-1|50,-1,-1$D_HX,0,10|-2,1,5$", 0, ""},
    {"LineTakesLargerOfSizeAndOccupied", "D_HX,0,576|-1,2,-1$", 2, ""},
    {"LineOccupiedLarger", "D_HX,0,576|-1,2,5$", 5, ""},
    {"VerticalLine", "D_SX,5,20,80|-1,1,-1", 80, ""},
    {"VerticalLineOccupied", "D_SX,5,20,80|-1,1,100", 120, ""},
    {"Circle", "D_YQ,100,100,30|-1,2,-1$", 130, ""},
    {"BarcodeReplacesLineY", "D_TMA,0,10,123,300,80;D_HX,0,300|-1,2,-1", 90, ""},
    {"BarcodeHeight", "D_TMA,0,10,1234,300,80|-1,9,100", 110, ""},
    {"QrHeight", "D_EWM,0,10,123|-1,100,-1", 110, ""},
    {"BarcodeWithLetter", "D_TMA,0,10,12A4,300,80|-1,9,-1", 0,
     "D_TMA,0,10,12A4,300,80|-1,9,-1:''A4'' is not a valid integer value"},
    {"BarcodeSingleDigit", "D_TMA,0,10,7,300,80|-1,9,-1", 0,
     "D_TMA,0,10,7,300,80|-1,9,-1:条码内容 ''7'' 只有一位数字，至少要两位"},
    {"BarcodeSignedPair", "D_TMA,0,10,+512,300,80|-1,9,-1", 0,
     "D_TMA,0,10,+512,300,80|-1,9,-1:''+5'' 不是 0 到 9 的条码数字"},
    {"BarcodeWidthBeforeContent", "D_TMA,0,10,12A4,w,80|-1,9,-1", 0,
     "D_TMA,0,10,12A4,w,80|-1,9,-1:''w'' is not a valid integer value"},
    {"BelowCanvas", "D_HX,0,576|12000,2,-1$", 12002, ""},
    {"LaterLineFailsWholePage", "D_HX,0,576|10,2,3$D_SX,x,1,2|-1,1,-1$", 0,
     "D_SX,x,1,2|-1,1,-1:''x'' is not a valid integer value"},
    {"AbsurdFontSize", "D_TEXT,0,0,x|-1,2000000000,-1", 0,
     "D_TEXT,0,0,x|-1,2000000000,-1:字号 2000000000 超出范围 (最大 1000 磅)"},
    {"AbsurdSumsSaturate", "D_HX,0,10|2000000000,2000000000,-1", 2147483647, ""},
};

class ScriptTable : public ::testing::TestWithParam<ScriptCase> {};

// The canvas is 10000 rows high, yet BelowCanvas expects 12002: the height follows the script and
// is not cut to the canvas.
TEST_P(ScriptTable, PageHeightAndLogLine) {
    const ScriptCase& c = GetParam();
    PageCanvas canvas;
    const RenderResult result = canvas.render(QString::fromUtf8(c.script), 576, 10000);
    EXPECT_EQ(result.pageHeight, c.pageHeight);
    EXPECT_EQ(canvas.pageHeight(), c.pageHeight);
    EXPECT_EQ(result.error, QString::fromUtf8(c.failureLine));
    EXPECT_EQ(result.ok(), *c.failureLine == '\0');
}

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// ASCII letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(PrintScript, ScriptTable, ::testing::ValuesIn(kScripts),
                         [](const auto& param) { return std::string(param.param.name); });

// The largest QR symbol holds 7089 digits, so 8000 cannot fit at any version or correction level.
TEST(PrintScript, QrContentTooLongFails) {
    const QString script = QStringLiteral("D_EWM,0,0,%1|-1,100,-1").arg(QString(8000, u'9'));
    PageCanvas canvas;
    const RenderResult result = canvas.render(script, 576, 10000);
    EXPECT_EQ(result.pageHeight, 0);
    EXPECT_TRUE(result.error.startsWith(script + u':'));
    EXPECT_TRUE(result.error.contains(u"太长")) << result.error.toStdString();
}

TEST(PrintScript, FailedRenderLeavesTheCanvasWhite) {
    PageCanvas canvas;
    ASSERT_FALSE(
        canvas.render(QStringLiteral("D_HX,0,576|10,2,3$D_SX,x|-1,1,-1"), 100, 10000).ok());
    // The first script line is valid and would draw around row 10, well within these 40 rows, so a
    // page left half drawn would show up here.
    EXPECT_TRUE(PrintTest::darkBounds(PrintTest::paintedRows(canvas, 40)).isEmpty());
    EXPECT_TRUE(canvas.pageImage().isNull());
}

TEST(PrintScript, CanvasOfImpossibleSizeIsRefused) {
    PageCanvas canvas;
    // One width too large, one negative width and one negative height. The same canvas object must
    // still render afterwards.
    for (const auto& [w, h] : {std::pair{70000, 10000}, {-1, 10000}, {800, -5}}) {
        const RenderResult result = canvas.render(QStringLiteral("D_HX,0,10|5,1,-1"), w, h);
        EXPECT_FALSE(result.hasCanvas()) << w << " x " << h;
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_EQ(result.pageHeight, 0);
    }
    // Together with the refused 70000, this places the largest accepted width between 65535 and
    // 69999.
    EXPECT_TRUE(canvas.render(QStringLiteral("D_HX,0,10|5,1,-1"), 65535, 10000).ok());
}

// The pen width belongs to the canvas object: it carries over between renders, also past a
// failed one as far as that render's earlier commands set it.
TEST(PrintScript, PenWidthCarriesOverOnTheSameCanvas) {
    // Measures the pen width in use by drawing a line of size -1, which keeps the current width,
    // and counting its dark rows. At y 20 of 40 painted rows, the widths used here fit without
    // being cut.
    const auto lineRows = [](PageCanvas& canvas) {
        EXPECT_TRUE(canvas.render(QStringLiteral("D_HX,0,100|20,-1,-1"), 100, 10000).ok());
        return PrintTest::darkBounds(PrintTest::paintedRows(canvas, 40)).height();
    };
    PageCanvas fresh;
    EXPECT_EQ(lineRows(fresh), 1);

    PageCanvas canvas;
    ASSERT_TRUE(canvas.render(QStringLiteral("D_HX,0,100|20,5,-1"), 100, 10000).ok());
    EXPECT_EQ(lineRows(canvas), 5);
    // The second call shows that rendering with size -1 does not itself reset the width.
    EXPECT_EQ(lineRows(canvas), 5);

    // The width goes from 5 to 7 on the first line, then to 3 when the valid D_SX runs before the
    // faulty one beside it. Ending at 3 shows that commands take effect one by one, not line by
    // line.
    const RenderResult failed =
        canvas.render(QStringLiteral("D_HX,0,100|20,7,-1$D_SX,0,1,2;D_SX,x|-1,3,-1"), 100, 10000);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(canvas.penWidth(), 3);
    EXPECT_EQ(lineRows(canvas), 3);

    // A render stopped before its end keeps nothing: no page, the pen width as it was.
    std::stop_source stop;
    // Stopping is requested before the render starts, so the outcome does not depend on timing.
    // Unlike the failed render above, the 9 in this script must leave no trace.
    stop.request_stop();
    const RenderResult stopped =
        canvas.render(QStringLiteral("D_HX,0,100|20,9,-1"), 100, 10000, stop.get_token());
    EXPECT_EQ(stopped.outcome, RenderResult::Outcome::Stopped);
    EXPECT_EQ(canvas.pageHeight(), 0);
    EXPECT_EQ(canvas.penWidth(), 3);
    EXPECT_EQ(lineRows(canvas), 3);

    ASSERT_TRUE(canvas.render(QStringLiteral("D_HX,0,100|20,0,-1"), 100, 10000).ok());
    EXPECT_EQ(lineRows(canvas), 1); // 0 draws the thinnest line
    // The row count cannot tell 0 from 1, so the stored value is checked as well: an explicit 0 is
    // kept as 0, also after the -1 render in lineRows.
    EXPECT_EQ(canvas.penWidth(), 0);
}

} // namespace
