/*
 * Guards the text returned by aboutNotes(), line by line. Two index constants divide the notes
 * into script help, command list and history; the general shape is checked over whole parts, the
 * exact wording for chosen lines. Inserting or removing a line shifts the indexes after it, so the
 * constants and the index tables have to move together with the notes.
 */
#include "app/AboutNotes.h"
#include "base/MyFunctions.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <QRegularExpression>

// Layout of the notes, by index: the script help (keywords, separators, drawing commands) in
// lines 0 to 41, ending with an empty line; the command heading at 42 and one line per command
// frame at 43 to 60 (two blanks in; the "空" lines four; the two operations of command 4 six,
// right after it); the history heading at 61 and the history entries after it, continuation
// lines 13 blanks in, under the first line's text. No empty line between sections 3 and 4.

namespace {

constexpr int kCommandHeading = 42;
constexpr int kHistoryHeading = 61;

QString line(int index) {
    return aboutNotes().at(index);
}

TEST(AboutNotes, SectionsStandInOrderAtTheirPlaces) {
    const QStringList notes = aboutNotes();
    // 61 lines before the history heading, the heading itself and 14 history lines give 76. Being
    // an ASSERT, a wrong count ends the test before the fixed indexes below are read.
    ASSERT_EQ(notes.size(), kHistoryHeading + 1 + 14);
    EXPECT_EQ(notes.at(0), QStringLiteral("ZEB Printer 编程说明"));
    EXPECT_EQ(notes.at(1), QStringLiteral("系统可使用关键字"));
    EXPECT_EQ(notes.at(9), QStringLiteral("系统可使用命令 []内为参数设置说明"));
    EXPECT_EQ(notes.at(kCommandHeading), QStringLiteral("系统接受参数说明 :"));
    EXPECT_EQ(notes.at(kHistoryHeading), QStringLiteral("软件历程"));
    // indexOf() finds the first match, so the heading must not occur earlier in the notes.
    EXPECT_EQ(notes.indexOf(QStringLiteral("系统接受参数说明 :")), kCommandHeading);
}

TEST(AboutNotes, ScriptHelpKeepsItsEmptyLinesAndExamples) {
    const int emptyLines[] = {8, 12, 15, 19, 22, 25, 28, 31, 34, 37, 41};
    for (int index = 0; index < kCommandHeading; ++index) {
        // The comparison works both ways: a listed line with text fails just as an unlisted empty
        // one does.
        const bool expectEmpty =
            std::find(std::begin(emptyLines), std::end(emptyLines), index) != std::end(emptyLines);
        EXPECT_EQ(line(index).isEmpty(), expectEmpty) << index;
    }
    EXPECT_EQ(line(2), QStringLiteral("#DATE_1# : 当前日期 格式为：2017-01-01"));
    EXPECT_EQ(line(10), QStringLiteral("; 一行中多个命令分隔符"));
    EXPECT_EQ(line(14), QStringLiteral("SET_Y,-1[保留]|10[竖向开始坐标],-1[保留],-1[保留]$"));
    EXPECT_EQ(line(36), QStringLiteral("D_YQ,35[圆心横向坐标],380[圆心竖向坐标],30[半径]|-1[保留],"
                                       "4[线宽,取值-1时自动匹配系统默认值],-1[保留]$"));
}

TEST(AboutNotes, QrExampleCarriesAnAddressWithoutScriptSeparators) {
    const QString prefix = QStringLiteral("D_EWM,635[横向开始坐标],1000[竖向开始坐标],");
    const QString suffix = QStringLiteral("[二维码内容]|-1[保留],120[二维码的宽度],-1[保留]$");
    const QString qr = line(30);
    ASSERT_TRUE(qr.startsWith(prefix)) << qr.toStdString();
    ASSERT_TRUE(qr.endsWith(suffix)) << qr.toStdString();
    // What is left between prefix and suffix is the address. The two ASSERTs above must come
    // first, as the length is computed from the sizes alone.
    const QString address = qr.mid(prefix.size(), qr.size() - prefix.size() - suffix.size());
    EXPECT_TRUE(address.startsWith(QStringLiteral("http://"))) << address.toStdString();
    // Inside a character class `$` and `|` are plain characters, so this looks for any one of the
    // four separators.
    EXPECT_FALSE(address.contains(QRegularExpression(QStringLiteral("[$|;,]"))));
}

TEST(AboutNotes, CommandLinesNameEveryFrameInOrder) {
    // Indent, name, " : ", template; field 2 of the template is the command number.
    const QRegularExpression layout(QStringLiteral("^( +)(\\S+) : (.*)$"));
    const struct {
        int indent;
        const char* number;
    } expected[] = {{2, "-1"}, {2, "1"},  {4, "2"},  {2, "3"},  {2, "4"},  {6, "4"},
                    {6, "4"},  {4, "5"},  {4, "6"},  {4, "7"},  {2, "8"},  {2, "9"},
                    {2, "10"}, {2, "11"}, {2, "12"}, {2, "13"}, {2, "14"}, {2, "15"}};
    int index = kCommandHeading + 1;
    for (const auto& e : expected) {
        const QRegularExpressionMatch match = layout.match(line(index));
        ASSERT_TRUE(match.hasMatch()) << index << ": " << line(index).toStdString();
        EXPECT_EQ(match.capturedLength(1), e.indent) << index;
        EXPECT_EQ(GetFieldStr(match.captured(3), QStringLiteral("<c>"), 2),
                  QString::fromUtf8(e.number))
            << index;
        ++index;
    }
    // 43 + 18 = 61: a row too few or too many in the table shows here.
    EXPECT_EQ(index, kHistoryHeading);
}

TEST(AboutNotes, CommandLinesReadExactly) {
    const struct {
        int index;
        const char* text;
    } cases[] = {
        {43, "  返回所有打印机名称 : 收到返回信息执行按钮名称<c>-1<c>"},
        {45, "    空 : <c>2<c>"},
        {47, "  万象专用通道 : <c>4<c>操作类型<c>"},
        {48, "      执行任意万象命令 : <c>4<c>0<c>发送的消息内容<c>执行命令号(十进制)<c>"},
        {49, "      设置万象在IM服务器上接受信息名称 : <c>4<c>1<c>IM上的名称<c>"},
        {54, "  弹出窗口 : <c>9<c>需要显示的文字；回车键：#Enter#"},
        {60, "  自动弹出窗口显示信息并推送消息 : "
             "<c>15<c>消息服务器IP<c>消息服务器端口<c>接收方名字<c>接受方处理按钮名称<c>发送内容<c>"
             "弹出窗口显示信息<c>弹出窗口按钮显示文字<c>弹出窗口按钮点击显示确认对话框[0,1]<c>"
             "确认对话框显示文字"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(line(c.index), QString::fromUtf8(c.text)) << c.index;
}

TEST(AboutNotes, HistoryEntriesStartWithMarkerAndDateAndIndentTheirContinuations) {
    const QRegularExpression firstLine(QStringLiteral("^[#+] \\d{4}-\\d{2}-\\d{2} \\S"));
    // Marker, blank, ten characters of date and another blank make 13, the column where the text
    // of a first line begins.
    const QRegularExpression continuation(QStringLiteral("^ {13}\\S"));
    const QStringList notes = aboutNotes();
    int entries = 0;
    for (int index = kHistoryHeading + 1; index < notes.size(); ++index) {
        const QString& text = notes.at(index);
        const bool starts = firstLine.match(text).hasMatch();
        entries += starts ? 1 : 0;
        EXPECT_TRUE(starts || continuation.match(text).hasMatch()) << text.toStdString();
    }
    // Six entries in 14 lines leave eight continuation lines, each of which has to match the form
    // with 13 blanks.
    EXPECT_EQ(entries, 6);
    EXPECT_EQ(line(kHistoryHeading + 1), QStringLiteral("# 2019-10-26 修正打印文字错行"));
    EXPECT_EQ(line(kHistoryHeading + 2), QStringLiteral("+ 2019-07-20 增加了万象专用通道"));
    EXPECT_EQ(line(kHistoryHeading + 3), QStringLiteral("             WebSocket 连接增加了心跳包"));
    EXPECT_EQ(notes.last(), QStringLiteral("             增加 语音播报功能"));
}

} // namespace
