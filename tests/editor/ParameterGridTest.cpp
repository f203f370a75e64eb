/*
 * Checks how a template with placeholders of the form #ZEB_label_default becomes labelled rows,
 * and how the rows become a command again. SetVLE() parses the template and returns the number of
 * rows, setValue() changes a row by its index, and GetVLEStr() fills the current values into the
 * template. The grid keeps the template and values between these calls, so they must come in this
 * order.
 */
#include "editor/ParameterGrid.h"
#include "editor/PrintDataEditor.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

QString templateOf(const char* name) {
    return PrintDataEditor().templateOf(QString::fromLatin1(name));
}

// Joins label and value so that one comparison covers both, and the order of the rows as well.
QStringList rowTexts(const ParameterGrid& grid) {
    QStringList rows;
    for (const ParameterGrid::Row& row : grid.rows())
        rows << row.label + u'=' + row.value;
    return rows;
}

// SetVLE's rows and GetVLEStr's command for a template, with the values the operator types.
TEST(ParameterGrid, RowsFromPlaceholdersAndTheCommandFromTheRows) {
    // With shared labels, x has the defaults 5, 7, 9 and y has 6, 8; the last ones count, giving
    // x=9 and y=8 in order of first appearance. Typing 1 into row 0 then fills all three x places:
    // D_XX,1,8,1|8,1. By the same rule the final empty default of a overrides its 1, so a loses
    // its row and both its places stay empty.
    const struct {
        const char* what;
        QString templateText;
        QList<std::pair<int, QString>> typed; // row, value
        QStringList rows;
        QString command;
    } cases[] = {
        {"D_HX defaults",
         templateOf("D_HX"),
         {},
         {u"横向开始坐标=10"_s, u"横向结束坐标=100"_s, u"竖向坐标=-1"_s, u"线宽=1"_s,
          u"占用高度=3"_s},
         u"D_HX,10,100|-1,1,3"_s},
        {"SET_Y", templateOf("SET_Y"), {}, {u"竖向开始坐标=10"_s}, u"SET_Y,-1|10,-1,-1"_s},
        {"a changed 线宽",
         templateOf("D_HX"),
         {{3, u"3"_s}},
         {u"横向开始坐标=10"_s, u"横向结束坐标=100"_s, u"竖向坐标=-1"_s, u"线宽=1"_s,
          u"占用高度=3"_s},
         u"D_HX,10,100|-1,3,3"_s},
        {"no placeholders", u"D_HX,0,800|100,2,3"_s, {}, {}, u"D_HX,0,800|100,2,3"_s},
        {"an empty default shows no row and gives an empty field",
         u"D_TEXT,#ZEB_横向开始坐标_20,#ZEB_文字宽度_100,#ZEB_需要打印的文字_|#ZEB_竖向坐标_-1,"
         u"#ZEB_字体大小_7,#ZEB_占用高度_30"_s,
         {},
         {u"横向开始坐标=20"_s, u"文字宽度=100"_s, u"竖向坐标=-1"_s, u"字体大小=7"_s,
          u"占用高度=30"_s},
         u"D_TEXT,20,100,|-1,7,30"_s},
        {"an empty default removes the row of its label",
         u"X,#ZEB_a_1,#ZEB_b_2|#ZEB_a_"_s,
         {},
         {u"b=2"_s},
         u"X,,2|"_s},
        {"shared labels: one row, the last default, the same value everywhere",
         u"D_XX,#ZEB_x_5,#ZEB_y_6,#ZEB_x_7|#ZEB_y_8,#ZEB_x_9"_s,
         {{0, u"1"_s}},
         {u"x=9"_s, u"y=8"_s},
         u"D_XX,1,8,1|8,1"_s},
        {"a default ends at the next _",
         u"D_TEXT,0,0,#ZEB_t_a_b|-1,9,30"_s,
         {},
         {u"t=a"_s},
         u"D_TEXT,0,0,a|-1,9,30"_s},
        {"a typed comma goes in as it is",
         templateOf("D_HX"),
         {{0, u"5,6"_s}},
         {u"横向开始坐标=10"_s, u"横向结束坐标=100"_s, u"竖向坐标=-1"_s, u"线宽=1"_s,
          u"占用高度=3"_s},
         u"D_HX,5,6,100|-1,1,3"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterGrid grid;
        EXPECT_EQ(grid.SetVLE(c.templateText), c.rows.size());
        // Compared before anything is typed, so `rows` lists the defaults even in cases with typed
        // values.
        EXPECT_EQ(rowTexts(grid), c.rows);
        for (const auto& [row, value] : c.typed)
            grid.setValue(row, value);
        EXPECT_EQ(grid.GetVLEStr(), c.command);
    }
}

TEST(ParameterGrid, EachSetVLEStartsAfresh) {
    ParameterGrid grid;
    grid.SetVLE(templateOf("D_HX"));
    grid.setValue(0, QStringLiteral("77"));
    EXPECT_EQ(grid.SetVLE(templateOf("SET_Y")), 1);
    EXPECT_EQ(grid.GetVLEStr(), QStringLiteral("SET_Y,-1|10,-1,-1"));
    EXPECT_EQ(grid.SetVLE(templateOf("D_HX")), 5);
    // Row 0 held 77 under this same label before; the default 10 shows that typed values are not
    // remembered by label across templates.
    EXPECT_EQ(grid.value(QStringLiteral("横向开始坐标")), QStringLiteral("10"));
}

} // namespace
