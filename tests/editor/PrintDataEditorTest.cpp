#include "editor/PrintDataEditor.h"
#include "base/Clock.h"
#include "base/MainLog.h"
#include "editor/CommandEdit.h"
#include "editor/ParameterGrid.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Rect {
    int line, left, top, width, height;
    bool operator==(const Rect&) const = default;
};

void PrintTo(const Rect& r, std::ostream* os) {
    *os << "line " << r.line << " (" << r.left << ", " << r.top << ") " << r.width << " x "
        << r.height;
}

std::vector<Rect> rects(const ScriptRebuild& rebuild) {
    std::vector<Rect> out;
    for (const PreviewControl& c : rebuild.controls)
        out.push_back({c.line, c.left, c.top, c.width, c.height});
    return out;
}

bool isBlack(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return qAlpha(p) > 200 && qGray(p) < 60;
}

bool isClear(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y)) == 0;
}

// The tool buttons' commands, and each template taken with its defaults gives a command that
// previews and renders without a failure.
TEST(PrintDataEditor, EveryToolsTemplateWithItsDefaultsPreviewsAndRenders) {
    const char* const names[] = {"D_HX",  "D_SX",   "D_FK",  "D_YQ", "D_TMA",
                                 "D_EWM", "D_TEXT", "SET_Y", "D_XX"};
    PrintDataEditor editor;
    ASSERT_EQ(editor.DrawData().size(), 9);
    for (int tag = 1; tag <= 9; ++tag) {
        SCOPED_TRACE(tag);
        const QString name = PrintDataEditor::toolCommand(tag);
        EXPECT_EQ(name, QString::fromLatin1(names[tag - 1]));
        ParameterGrid grid;
        EXPECT_GT(grid.SetVLE(editor.templateOf(name)), 0);
        const QString line = grid.GetVLEStr() + u'$';
        EXPECT_FALSE(line.contains(u"#ZEB")) << line.toStdString();
        const ScriptRebuild rebuild = editor.ExecAllOrder({line});
        EXPECT_EQ(rebuild.stoppedAtLine, -1) << line.toStdString();
        EXPECT_EQ(rebuild.controls.size(), name == u"SET_Y" ? 0u : 1u);
        EXPECT_TRUE(rebuild.render.ok()) << rebuild.render.error.toStdString();
    }
    EXPECT_TRUE(PrintDataEditor::toolCommand(0).isEmpty()); // "^"
    EXPECT_TRUE(editor.templateOf(u"d_hx"_s).isEmpty());
}

// The rectangle of every command, the running height BaseY, SET_Y and explicit positions.
TEST(PrintDataEditor, PreviewRectanglesFollowTheCommandsAndTheRunningHeight) {
    const struct {
        const char* what;
        QStringList lines;
        std::vector<Rect> rects;
        int baseY;
    } cases[] = {
        {"D_HX with the defaults", {u"D_HX,10,100|-1,1,3$"_s}, {{0, 10, 0, 90, 4}}, 3},
        {"D_HX without height: 2 in its place", {u"D_HX,0,800|-1,2,-1$"_s}, {{0, 0, 0, 800, 4}}, 0},
        {"D_HX at its own y", {u"D_HX,0,100|50,1,3$"_s}, {{0, 0, 50, 100, 4}}, 3},
        {"D_SX", {u"D_SX,100,10,200|-1,1,-1$"_s}, {{0, 100, 10, 3, 191}}, 0},
        {"D_XX", {u"D_XX,100,10,200,200|-1,1,-1$"_s}, {{0, 100, 10, 100, 190}}, 0},
        {"D_FK", {u"D_FK,10,10,65,307|-1,1,-1$"_s}, {{0, 10, 10, 56, 298}}, 0},
        {"D_YQ", {u"D_YQ,35,180,30|-1,1,-1$"_s}, {{0, 5, 150, 60, 60}}, 0},
        {"D_TMA", {u"D_TMA,40,75,1234567890,520,90|-1,16,110$"_s}, {{0, 40, 75, 520, 90}}, 110},
        {"D_EWM",
         {u"D_EWM,35,100,http://www.example.com|-1,120,-1$"_s},
         {{0, 35, 100, 120, 120}},
         0},
        {"D_TEXT", {u"D_TEXT,20,100,abc|-1,7,30$"_s}, {{0, 20, 0, 100, 30}}, 30},
        {"a name without a template: a control of no size",
         {u"FOO,1,2|-1,9,30$"_s, u"D_TEXT,20,100,abc|-1,7,30$"_s},
         {{0, 0, 0, 0, 0}, {1, 20, 30, 100, 30}},
         60},
        {"SET_Y moves the later items",
         {u"SET_Y,-1|10,-1,-1$"_s, u"D_HX,10,100|-1,1,3$"_s, u"D_TEXT,20,100,abc|-1,7,30$"_s,
          u"D_YQ,35,180,30|-1,1,-1$"_s},
         {{1, 10, 10, 90, 4}, {2, 20, 13, 100, 30}, {3, 5, 150, 60, 60}},
         43},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrintDataEditor editor;
        const ScriptRebuild rebuild = editor.ExecAllOrder(c.lines);
        EXPECT_EQ(rebuild.stoppedAtLine, -1);
        EXPECT_EQ(rects(rebuild), c.rects);
        EXPECT_EQ(editor.BaseY(), c.baseY);
    }
}

// The drawings in the controls' own coordinates: black on a transparent ground.
TEST(PrintDataEditor, PreviewDrawingsAreBlackOnATransparentGround) {
    PrintDataEditor editor;
    const ScriptRebuild rebuild =
        editor.ExecAllOrder({u"D_HX,10,100|-1,2,3$"_s, u"D_FK,10,10,65,307|-1,1,-1$"_s,
                             u"D_YQ,35,180,30|-1,1,-1$"_s, u"D_TEXT,20,100,Hello|-1,12,30$"_s,
                             u"D_EWM,35,100,123|-1,100,-1$"_s, u"FOO,1,2|-1,9,30$"_s});
    ASSERT_EQ(rebuild.controls.size(), 6u);
    std::vector<QImage> images;
    for (const PreviewControl& c : rebuild.controls) {
        images.push_back(PrintDataEditor::drawControl(c));
        if (c.name == u"FOO") {
            EXPECT_TRUE(images.back().isNull());
            continue;
        }
        ASSERT_EQ(images.back().size(), QSize(c.width, c.height)) << c.name.toStdString();
    }
    const QImage& line = images[0]; // 90 x 5, pen 2 along the top edge
    EXPECT_TRUE(isBlack(line, 45, 0));
    EXPECT_TRUE(isClear(line, 45, 4));
    const QImage& box = images[1]; // 56 x 298, the outline inset by the pen
    EXPECT_TRUE(isBlack(box, 1, 150));
    EXPECT_TRUE(isClear(box, 28, 150));
    const QImage& circle = images[2];
    EXPECT_TRUE(isBlack(circle, 30, 0) || isBlack(circle, 30, 1));
    EXPECT_TRUE(isClear(circle, 30, 30));
    EXPECT_TRUE(isClear(circle, 0, 0));
    const QImage& text = images[3];
    bool inked = false;
    for (int y = 0; y < text.height() && !inked; ++y)
        for (int x = 0; x < text.width() && !inked; ++x)
            inked = isBlack(text, x, y);
    EXPECT_TRUE(inked);
    // "123" is a 21-module symbol, 25 module pixels with the quiet zone, stretched to 100: the
    // quiet zone is clear and the finder pattern's corner module (2, 2) black.
    const QImage& qr = images[4];
    EXPECT_TRUE(isClear(qr, 2, 2));
    EXPECT_TRUE(isBlack(qr, 2 * 4 + 1, 2 * 4 + 1));
    EXPECT_TRUE(isClear(qr, 3 * 4 + 1, 3 * 4 + 1)); // the finder's white ring
}

// The rebuild stops silently at the first line with a field that is not an integer; the result
// script is made of the whole lines before it, and the page is that script's page. A line that
// is read but cannot be drawn stops nothing.
TEST(PrintDataEditor, RebuildStopsAtABadLineAndTheResultHoldsTheLinesBeforeIt) {
    const struct {
        const char* what;
        QStringList lines;
        int stoppedAt;
        size_t controls;
        QString result;
    } cases[] = {
        {"a letter where a number belongs",
         {u"D_HX,0,800|-1,2,3$"_s, u"D_TEXT,20,100,x|-1,9,30$"_s, u"D_HX,a,800|-1,2,3$"_s,
          u"D_TEXT,20,100,late|-1,9,30$"_s},
         2,
         2,
         u"D_HX,0,800|-1,2,3$D_TEXT,20,100,x|-1,9,30$"_s},
        {"an empty line in the middle",
         {u"D_HX,0,800|-1,2,3$"_s, QString(), u"D_HX,0,800|-1,2,3$"_s},
         1,
         1,
         u"D_HX,0,800|-1,2,3$"_s},
        {"the text width is read as a number here",
         {u"D_TEXT,20,abc,Total|-1,9,30$"_s},
         0,
         0,
         QString()},
        {"a barcode content that does not encode",
         {u"D_TEXT,20,100,x|-1,9,30$"_s, u"D_TMA,0,40,12a4,300,80|-1,9,90$"_s,
          u"D_HX,0,800|-1,2,3$"_s},
         -1,
         3,
         u"D_TEXT,20,100,x|-1,9,30$D_TMA,0,40,12a4,300,80|-1,9,90$D_HX,0,800|-1,2,3$"_s},
        {"a valid integer whose height overflows",
         {u"D_SX,0,0,2147483647|0,1,-1$"_s, u"D_HX,0,800|-1,2,3$"_s},
         -1,
         2,
         u"D_SX,0,0,2147483647|0,1,-1$D_HX,0,800|-1,2,3$"_s},
        {"a line without its $ runs into the next one in the result",
         {u"D_TEXT,20,100,a|-1,9,30"_s, u"D_HX,0,800|-1,2,3$"_s},
         -1,
         2,
         u"D_TEXT,20,100,a|-1,9,30D_HX,0,800|-1,2,3$"_s},
        {"a control too large to draw is still read",
         {u"D_HX,0,100000|-1,1,3$"_s},
         -1,
         1,
         u"D_HX,0,100000|-1,1,3$"_s},
        {"text after the $ is part of the line",
         {u"D_HX,0,800|-1,2,3$D_HX,0,9|-1,2,3$"_s},
         -1,
         1,
         u"D_HX,0,800|-1,2,3$D_HX,0,9|-1,2,3$"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrintDataEditor editor;
        const ScriptRebuild rebuild = editor.ExecAllOrder(c.lines);
        EXPECT_EQ(rebuild.stoppedAtLine, c.stoppedAt);
        EXPECT_EQ(rebuild.controls.size(), c.controls);
        EXPECT_EQ(rebuild.resultScript, c.result);
        PageCanvas canvas;
        const RenderResult expected = canvas.render(c.result, 800, 10000);
        EXPECT_EQ(rebuild.render.pageHeight, expected.pageHeight);
        // The page itself where it is one the result tab shows.
        if (rebuild.pageShown()) {
            EXPECT_EQ(editor.paintResult(rebuild), canvas.pageImage());
        }
    }
}

// Lines that are read but cannot be drawn carry their fault; the others are drawn as usual.
TEST(PrintDataEditor, LinesThatCannotBeDrawnAreMarkedAndTheRestDrawn) {
    PrintDataEditor editor;
    const ScriptRebuild rebuild =
        editor.ExecAllOrder({u"D_SX,0,0,2147483647|0,1,-1$"_s, u"D_TMA,0,40,12a4,300,80|-1,9,90$"_s,
                             u"D_TEXT,20,100,x|-1,100000,30$"_s, u"D_HX,0,100000|-1,1,3$"_s,
                             u"D_HX,0,800|-1,2,3$"_s, u"D_EWM,0,0,abc|-1,50,-1$"_s});
    std::vector<int> lines;
    for (const auto& [line, fault] : rebuild.faults()) {
        lines.push_back(line);
        EXPECT_FALSE(fault.isEmpty());
    }
    EXPECT_EQ(lines, (std::vector<int>{0, 1, 2, 3}));
    ASSERT_EQ(rebuild.controls.size(), 6u);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(PrintDataEditor::drawControl(rebuild.controls[size_t(i)]).isNull());
    EXPECT_FALSE(PrintDataEditor::drawControl(rebuild.controls[4]).isNull());
    EXPECT_FALSE(PrintDataEditor::drawControl(rebuild.controls[5]).isNull());
}

// The result is what the network print would print: a page taller than a printed page is
// refused with the network print's words and not made (a page of a million rows would be
// 3 GB); a render failure is said in the tab.
TEST(PrintDataEditor, TheResultPageKeepsTheNetworkPrintsLimit) {
    PrintDataEditor editor;
    const ScriptRebuild tall =
        editor.ExecAllOrder({u"SET_Y,-1|1000000,-1,-1$"_s, u"D_HX,0,100|-1,1,3$"_s});
    EXPECT_TRUE(tall.render.ok());
    EXPECT_EQ(tall.render.pageHeight, 1000003);
    EXPECT_FALSE(tall.pageShown());
    EXPECT_EQ(tall.resultFailure(), u"页面有 1000003 行，超过小票最多的 100000 行"_s);

    const ScriptRebuild failed = editor.ExecAllOrder({u"D_TEXT,20,100,x;FOO,a|-1,9,30$"_s});
    EXPECT_FALSE(failed.pageShown());
    EXPECT_EQ(failed.resultFailure(),
              u"D_TEXT,20,100,x;FOO,a|-1,9,30:''a'' is not a valid integer value"_s);

    const ScriptRebuild fine = editor.ExecAllOrder({u"D_HX,0,100|-1,1,3$"_s});
    EXPECT_TRUE(fine.pageShown());
    EXPECT_TRUE(fine.resultFailure().isEmpty());
}

// Only the controls in a part of the sheet are given widgets; the sheet holds them all.
TEST(PrintDataEditor, ControlsInAnAreaOfTheSheet) {
    PrintDataEditor editor;
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines << u"D_TEXT,20,100,x|-1,9,30$"_s;
    lines << u"FOO,1,2|-1,9,30$"_s << u"D_HX,0,10000000|2000000000,1,3$"_s;
    const ScriptRebuild rebuild = editor.ExecAllOrder(lines);
    EXPECT_EQ(rebuild.controlsIn(QRect(0, 300, 800, 60)), (std::vector<int>{10, 11}));
    EXPECT_EQ(rebuild.controlsIn(QRect(0, 0, 10, 10)), (std::vector<int>{1000})); // FOO at 0, 0
    EXPECT_EQ(rebuild.sheetSize(QSize(500, 400)), QSize(10000000, 16777215));
}

// A line the preview can show but the renderer refuses (the preview reads only the first of
// its ";"-separated commands) goes to the main log as the renderer's failures always do; the
// result page is then empty.
TEST(PrintDataEditor, RenderFailuresOfTheResultGoToTheMainLog) {
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2019, 10, 26), QTime(8, 5, 9))};
    MainLog log(dir.path() + u'/', clock);
    PrintDataEditor editor(&log);
    const ScriptRebuild rebuild = editor.ExecAllOrder({u"D_TEXT,20,100,x;FOO,a|-1,9,30$"_s});
    EXPECT_EQ(rebuild.controls.size(), 1u);
    EXPECT_FALSE(rebuild.render.ok());
    EXPECT_FALSE(rebuild.pageShown());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0],
              u"D_TEXT,20,100,x;FOO,a|-1,9,30:''a'' is not a valid integer value"_s);
}

// An edited command gets its template back with its values as the defaults; reserved fields
// take the template's value, and a value is cut at its first "_".
TEST(PrintDataEditor, GetOldOrderStringGivesTheTemplateWithTheCommandsValues) {
    const struct {
        const char* what;
        QString command;
        QStringList rows;
        QString edited; // GetVLEStr without changes
    } cases[] = {
        {"D_TEXT",
         u"D_TEXT,20,100,abc|-1,7,30"_s,
         {u"横向开始坐标=20"_s, u"文字宽度=100"_s, u"需要打印的文字=abc"_s, u"竖向坐标=-1"_s,
          u"字体大小=7"_s, u"占用高度=30"_s},
         u"D_TEXT,20,100,abc|-1,7,30"_s},
        {"a value with _ is cut",
         u"D_TEXT,20,100,a_b|-1,7,30"_s,
         {u"横向开始坐标=20"_s, u"文字宽度=100"_s, u"需要打印的文字=a"_s, u"竖向坐标=-1"_s,
          u"字体大小=7"_s, u"占用高度=30"_s},
         u"D_TEXT,20,100,a|-1,7,30"_s},
        {"a reserved field takes the template's value",
         u"D_SX,5,6,7|9,2,-1"_s,
         {u"横向坐标=5"_s, u"竖向开始坐标=6"_s, u"竖向结束坐标=7"_s, u"线宽=2"_s, u"占用高度=-1"_s},
         u"D_SX,5,6,7|-1,2,-1"_s},
        {"SET_Y", u"SET_Y,-1|25,-1,-1"_s, {u"竖向开始坐标=25"_s}, u"SET_Y,-1|25,-1,-1"_s},
        {"D_EWM keeps its address",
         u"D_EWM,35,100,http://a.example/x|-1,80,-1"_s,
         {u"横向开始坐标=35"_s, u"竖向开始坐标=100"_s, u"二维码内容=http://a.example/x"_s,
          u"二维码的宽度=80"_s, u"占用高度=-1"_s},
         u"D_EWM,35,100,http://a.example/x|-1,80,-1"_s},
        {"a name without a template", u"FOO,1,2|-1,9,30"_s, {}, QString()},
    };
    PrintDataEditor editor;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterGrid grid;
        grid.SetVLE(editor.GetOldOrderString(c.command));
        QStringList rows;
        for (const ParameterGrid::Row& row : grid.rows())
            rows << row.label + u'=' + row.value;
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(grid.GetVLEStr(), c.edited);
    }
}

TEST(PrintDataEditor, DragStatusText) {
    EXPECT_EQ(PrintDataEditor::dragStatusText(40, -5), u"Top : 40  ;  Left : -5"_s);
}

} // namespace

// An edit through the parameter form changes only the fields the operator changed; a value
// that brings a "," or "|" of its own shifts the fields, and the form's text is taken whole.
// The other commands, the text after a second "|" and after the "$" stay.
TEST(CommandEdit, PutsOnlyTheChangedFieldsBackIntoTheLine) {
    const QString line = u"D_HX,10,100;D_SX,1,2,3|-1,2,3|x$note"_s;
    const struct {
        const char* what;
        QString line;
        QString edited; // the form's command text given back
        QString after;
    } cases[] = {
        {"unchanged", line, u"D_HX,10,100|-1,2,3"_s, line},
        {"one field", line, u"D_HX,20,100|-1,2,3"_s, u"D_HX,20,100;D_SX,1,2,3|-1,2,3|x$note"_s},
        {"a value with a comma", line, u"D_HX,2,0,100|-1,2,3"_s,
         u"D_HX,2,0,100;D_SX,1,2,3|-1,2,3|x$note"_s},
        {"a value with a bar", line, u"D_HX,10,100|-1,2|,3"_s,
         u"D_HX,10,100;D_SX,1,2,3|-1,2|,3|x$note"_s},
        {"a reserved field other than the template's", u"D_SX,5,6,70|9,2,-1$"_s,
         u"D_SX,5,6,70|-1,4,-1"_s, u"D_SX,5,6,70|9,4,-1$"_s},
    };
    PrintDataEditor editor;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandEdit edit(editor, c.line);
        ASSERT_FALSE(edit.templateText().isEmpty());
        EXPECT_EQ(edit.apply(c.edited), c.after);
    }
    EXPECT_TRUE(CommandEdit(editor, u"FOO,1,2|-1,9,30$"_s).templateText().isEmpty());
}
