/*
 * Builds the fixed lines of the notes from three helpers and joins their lists in reading order.
 * The script help is a literal list that already covers the first two sections, while the command
 * frames and the change history sit in tables that loops turn into indented lines. A new table row
 * therefore brings only its text, and the loop adds blanks and separators. Nothing is read from
 * outside or kept between calls, so the helpers may run in any order; only the order of joining
 * matters.
 */
#include "app/AboutNotes.h"

#include <QString>

using namespace Qt::StringLiterals;

namespace {

// Sample content of the QR code example; it must hold none of the script's separators.
const QString kQrSampleAddress = u"http://www.example.com"_s;

// The print script's keywords and commands, each command with a commented example.
QStringList scriptHelpLines() {
    // Each empty QString is a blank line between groups. The last one parts this section from the
    // command frames, because aboutNotes joins the lists without adding anything between them.
    return {
        u"ZEB Printer 编程说明"_s,
        u"系统可使用关键字"_s,
        u"#DATE_1# : 当前日期 格式为：2017-01-01"_s,
        u"#DATE_2# : 当前日期 格式为：2017/01/01"_s,
        u"#DATE_3# : 当前日期 格式为：20170101"_s,
        u"#TIME# : 当前时间 格式为：00:00:00"_s,
        u"#ALLMD# : 当前同时打印的总页数"_s,
        u"#NOWMD# : 当前正在打印的页数"_s,
        QString(),
        u"系统可使用命令 []内为参数设置说明"_s,
        u"; 一行中多个命令分隔符"_s,
        u"$ 命令分隔符号"_s,
        QString(),
        u"SET_Y 设置起始坐标中的竖向开始坐标"_s,
        u"SET_Y,-1[保留]|10[竖向开始坐标],-1[保留],-1[保留]$"_s,
        QString(),
        u"D_HX 画横线"_s,
        u"D_HX,0[横向开始坐标],800[横向结束坐标]|100[竖向坐标,取值-1时自动匹配前一命令的坐标],2[线宽,取值-1时自动匹配系统默认值],3[占用高度,取值-1不设高度]$"_s,
        u"D_HX,0[横向开始坐标],800[横向结束坐标]|100[竖向坐标,取值-2时自动使用前一命令的坐标],2[线宽,取值-1时自动匹配系统默认值],3[占用高度,取值-1不设高度]$"_s,
        QString(),
        u"D_SX 画竖线"_s,
        u"D_SX,125[横向坐标],710[竖向开始坐标],850[竖向结束坐标]|-1[保留],2[线宽,取值-1时自动匹配系统默认值],-1[占用高度,取值-1不设高度]$"_s,
        QString(),
        u"D_XX 画斜线"_s,
        u"D_XX,125[横向开始坐标],710[竖向开始坐标],125[横向结束坐标],850[竖向结束坐标]|-1[保留],2[线宽,取值-1时自动匹配系统默认值],-1[占用高度,取值-1不设高度]$"_s,
        QString(),
        u"D_TMA 画条码"_s,
        u"D_TMA,240[横向开始坐标],875[竖向开始坐标],#MDH#[条码内容],520[条码本身的宽度],90[条码本身的高度]|-1[保留],16[线宽,取值-1时自动匹配系统默认值],110[占用高度,取值-1不设高度]$"_s,
        QString(),
        u"D_EWM 画二维码"_s,
        u"D_EWM,635[横向开始坐标],1000[竖向开始坐标],"_s + kQrSampleAddress +
            u"[二维码内容]|-1[保留],120[二维码的宽度],-1[保留]$"_s,
        QString(),
        u"D_FK 画方框"_s,
        u"D_FK,10[横向开始坐标],252[竖向开始坐标],65[横向结束坐标],307[竖向结束坐标]|-1[保留],4[线宽,取值-1时自动匹配系统默认值],-1[保留]$"_s,
        QString(),
        u"D_YQ 画圆圈"_s,
        u"D_YQ,35[圆心横向坐标],380[圆心竖向坐标],30[半径]|-1[保留],4[线宽,取值-1时自动匹配系统默认值],-1[保留]$"_s,
        QString(),
        u"D_TEXT 写入文字"_s,
        u"D_TEXT,20[横向开始坐标],100[文字宽度],打印时间[需要打印的文字]|810[竖向开始坐标,取值-1时自动匹配前一命令的坐标],7[字体大小],30[占用高度]$"_s,
        u"D_TEXT,20[横向开始坐标],100[文字宽度],打印时间[需要打印的文字]|810[竖向开始坐标,取值-2时自动使用前一命令的坐标],7[字体大小],30[占用高度]$"_s,
        QString(),
    };
}

// Command lines stand two blanks in; unused commands and the operations of command 4 further.
enum class Indent { Command = 2, Unused = 4, SubCommand = 6 };

// Holds views, not copies, so the text behind them must outlive the table; string literals do, a
// temporary QString would not.
struct CommandNote {
    QStringView name;
    QStringView frame;
    Indent indent;
};

// Rows appear in the notes in this order. The rows for 2, 5, 6 and 7 are shown as unused, matching
// the handlers that do nothing in Agent::registerCommands, so giving one of them a use means
// changing both places. In the row for 15 the adjacent literals form a single frame text; a comma
// between them would shift the fields.
constexpr CommandNote kCommandNotes[] = {
    {u"返回所有打印机名称", u"收到返回信息执行按钮名称<c>-1<c>", Indent::Command},
    {u"网口打印", u"<c>1<c>打印机IP<c>打印机端口<c>打印纸宽度<c>打印内容", Indent::Command},
    {u"空", u"<c>2<c>", Indent::Unused},
    {u"驱动打印1", u"<c>3<c>打印机名称<c>打印内容", Indent::Command},
    {u"万象专用通道", u"<c>4<c>操作类型<c>", Indent::Command},
    {u"执行任意万象命令", u"<c>4<c>0<c>发送的消息内容<c>执行命令号(十进制)<c>", Indent::SubCommand},
    {u"设置万象在IM服务器上接受信息名称", u"<c>4<c>1<c>IM上的名称<c>", Indent::SubCommand},
    {u"空", u"<c>5<c>", Indent::Unused},
    {u"空", u"<c>6<c>", Indent::Unused},
    {u"空", u"<c>7<c>", Indent::Unused},
    {u"播放默认声音", u"<c>8<c>", Indent::Command},
    {u"弹出窗口", u"<c>9<c>需要显示的文字；回车键：#Enter#", Indent::Command},
    {u"播放默认声音同时显示文字", u"<c>10<c>需要显示的文字；回车键：#Enter#", Indent::Command},
    {u"语音播放文字", u"<c>11<c>需要播放的文字；回车键：#Enter#<c>播放次数", Indent::Command},
    {u"语音播放文字同时显示文字", u"<c>12<c>需要播放的文字；回车键：#Enter#", Indent::Command},
    {u"重新初始化系统", u"<c>13<c>", Indent::Command},
    {u"系统保留", u"<c>14<c>", Indent::Command},
    {u"自动弹出窗口显示信息并推送消息",
     u"<c>15<c>消息服务器IP<c>消息服务器端口<c>接收方名字<c>接受方处理按钮名称<c>发送内容<c>"
     u"弹出窗口显示信息<c>弹出窗口按钮显示文字<c>弹出窗口按钮点击显示确认对话框[0,1]<c>"
     u"确认对话框显示文字",
     Indent::Command},
};

QStringList commandLines() {
    QStringList lines{u"系统接受参数说明 :"_s};
    // The enum's value is itself the number of leading blanks: a SubCommand row starts with six,
    // then come the name, " : " and the frame.
    for (const CommandNote& note : kCommandNotes)
        lines << QString(static_cast<int>(note.indent), u' ') + note.name + u" : " + note.frame;
    return lines;
}

// An entry needs at least one line, since historyLines takes the front of the list without
// checking for an empty one.
struct HistoryEntry {
    QStringView markerAndDate;
    QList<QStringView> lines;
};

// Continuation lines line up under the first line's text.
constexpr int kHistoryContinuationIndent = 13;

QStringList historyLines() {
    const HistoryEntry entries[] = {
        {u"# 2019-10-26", {u"修正打印文字错行"}},
        {u"+ 2019-07-20", {u"增加了万象专用通道", u"WebSocket 连接增加了心跳包"}},
        {u"+ 2019-07-03", {u"统一了所有命令格式", u"增加了打印命令编辑器"}},
        {u"+ 2019-02-28",
         {u"增强服务器对客户端的容错控制", u"增加远程重起", u"增加远程断开后重连服务器"}},
        {u"+ 2018-10-08",
         {u"增加了文字的语音文字播放功能", u"软件运行请先使用 菜单中的 文件 语音播放文字 功能",
          u"确保软件必须模块已经安装"}},
        {u"+ 2018-09-23",
         {u"重写了系统升级模式", u"增加 用户控制弹出窗口显示功能", u"增加 语音播报功能"}},
    };
    // The 13 blanks are the 12 characters of a marker and date such as "# 2019-10-26" plus the
    // blank put after them. A longer marker or another date format needs a new indent.
    const QString continuation(kHistoryContinuationIndent, u' ');
    QStringList lines{u"软件历程"_s};
    for (const HistoryEntry& entry : entries) {
        lines << entry.markerAndDate + u' ' + entry.lines.front();
        for (qsizetype i = 1; i < entry.lines.size(); ++i)
            lines << continuation + entry.lines.at(i);
    }
    return lines;
}

} // namespace

QStringList aboutNotes() {
    return scriptHelpLines() + commandLines() + historyLines();
}
