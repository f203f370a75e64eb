#include "base/TextCodec.h"
#include "editor/gui/EditPrintDataForm.h"
#include "editor/gui/SetVarForm.h"

#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A receipt that uses every command.
const QString kSampleScript = uR"(SET_Y,-1|10,-1,-1$
D_TEXT,20,100,ZEB 测试小票|-1,14,40$
D_HX,0,780|-1,2,10$
D_TEXT,20,100,商品 A   x2   12.00|-1,10,30$
D_TEXT,20,100,商品 B   x1    8.50|-1,10,30$
D_FK,10,150,400,260|-1,2,-1$
D_XX,420,150,540,260|-1,2,-1$
D_SX,560,150,260|-1,2,-1$
D_YQ,660,205,50|-1,3,-1$
D_TMA,40,280,1234567890,520,90|-1,16,110$
D_EWM,600,280,http://www.example.com|-1,120,180$
D_TEXT,20,100,谢谢惠顾|420,9,30$)"_s;

QStringList gridRows(QDialog& dialog) {
    auto* grid = dialog.findChild<QTableWidget*>(u"VLE"_s);
    QStringList rows;
    for (int i = 0; i < grid->rowCount(); ++i)
        rows << grid->item(i, 0)->text() + u'=' + grid->item(i, 1)->text();
    return rows;
}

void setGridValue(QDialog& dialog, const QString& label, const QString& value) {
    auto* grid = dialog.findChild<QTableWidget*>(u"VLE"_s);
    for (int i = 0; i < grid->rowCount(); ++i)
        if (grid->item(i, 0)->text() == label)
            grid->item(i, 1)->setText(value);
}

void sendMouse(QWidget& target, QEvent::Type type, QPoint global) {
    QMouseEvent event(type, QPointF(target.mapFromGlobal(global)), QPointF(global), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &event);
}

class PrintDataEditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_form.setModalFn([this](QDialog& dialog) {
            m_shownRows << gridRows(dialog);
            if (m_typeIn)
                m_typeIn(dialog);
        });
        m_form.setMessageFn([this](const QString& text) { m_messages << text; });
        m_form.resize(1000, 600);
        m_form.show();
    }
    void TearDown() override { m_form.hide(); }

    QPlainTextEdit& memo() { return *m_form.findChild<QPlainTextEdit*>(u"Memo1"_s); }
    // Types a whole script: the rebuild waits for the pause, which the test then ends.
    void type(const QString& text) {
        memo().setPlainText(text);
        EXPECT_TRUE(m_form.flushRebuild()) << "typing starts the wait for a pause";
    }
    // Clicks a button, and waits for the rebuild it may have started to be shown.
    void press(const char* button) {
        m_form.findChild<QToolButton*>(QString::fromLatin1(button))->click();
        m_form.waitForRebuild();
    }
    // Delivers the messages posted to the form (a double-click's edit, then its rebuild) and
    // waits for the rebuild to be shown.
    void deliverMessages() {
        QCoreApplication::sendPostedEvents(&m_form);
        QCoreApplication::sendPostedEvents(&m_form);
        m_form.waitForRebuild();
    }
    QList<QLabel*> controls() {
        return m_form.findChildren<QLabel*>(QRegularExpression(u"^MyCreateControl_\\d+$"_s));
    }
    QLabel* controlOfLine(int line) {
        for (QLabel* c : controls())
            if (c->property("tag").toInt() == line)
                return c;
        return nullptr;
    }
    QString status() { return m_form.findChild<QLabel*>(u"Panel2"_s)->text(); }
    QImage resultPicture() { return m_form.resultImage(); }
    // zeb-render's page of `script` at width 800.
    QImage zebRender(const QString& script) {
        const QString in = m_dir.filePath(u"script.txt"_s);
        const QString out = m_dir.filePath(u"page.png"_s);
        QFile file(in);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script.toUtf8());
        file.close();
        QProcess process;
        process.start(QStringLiteral(ZEB_BIN_DIR "/zeb-render"),
                      {u"--width"_s, u"800"_s, u"--png"_s, out, in});
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QImage(out).convertToFormat(QImage::Format_RGB32);
    }
    QByteArray fileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    TSetVarForm m_parameterForm;
    TEditPrintDataForm m_form{nullptr, [this] { return &m_parameterForm; }};
    QList<QStringList> m_shownRows;
    std::function<void(QDialog&)> m_typeIn;
    QStringList m_messages;
};

TEST_F(PrintDataEditorWindowTest, ToolButtonsAddCommandsThroughTheParameterForm) {
    press("SpeedButton1"); // "---", the defaults taken
    EXPECT_EQ(memo().toPlainText(), u"D_HX,10,100|-1,1,3$"_s);
    ASSERT_EQ(m_shownRows.size(), 1);
    EXPECT_EQ(m_shownRows[0], (QStringList{u"横向开始坐标=10"_s, u"横向结束坐标=100"_s,
                                           u"竖向坐标=-1"_s, u"线宽=1"_s, u"占用高度=3"_s}));
    ASSERT_EQ(controls().size(), 1);
    EXPECT_EQ(controls()[0]->geometry(), QRect(10, 0, 90, 4));
    EXPECT_EQ(controls()[0]->objectName(), u"MyCreateControl_0"_s);
    EXPECT_EQ(controls()[0]->cursor().shape(), Qt::PointingHandCursor);

    // "Y" with its default puts the next line at 10 + 3 (the first line's height).
    press("SpeedButton8");
    m_typeIn = [](QDialog& dialog) { setGridValue(dialog, u"线宽"_s, u"3"_s); };
    press("SpeedButton1");
    EXPECT_EQ(memo().toPlainText(),
              u"D_HX,10,100|-1,1,3$\nSET_Y,-1|10,-1,-1$\nD_HX,10,100|-1,3,3$"_s);
    ASSERT_NE(controlOfLine(2), nullptr);
    EXPECT_EQ(controlOfLine(2)->geometry(), QRect(10, 10, 90, 6));
    EXPECT_EQ(controlOfLine(1), nullptr); // SET_Y has no control
    // The running control number goes on across rebuilds.
    EXPECT_EQ(controlOfLine(2)->objectName(), u"MyCreateControl_3"_s);

    // "^" adds nothing; a closing line break does not leave an empty line before the command.
    press("SpeedButton13");
    EXPECT_EQ(memo().toPlainText().count(u'\n'), 2);
    type(u"D_HX,10,100|-1,1,3$\n"_s);
    m_typeIn = nullptr;
    press("SpeedButton4"); // "O"
    EXPECT_EQ(memo().toPlainText(), u"D_HX,10,100|-1,1,3$\nD_YQ,35,180,30|-1,1,-1$"_s);
    ASSERT_NE(controlOfLine(1), nullptr);
    EXPECT_EQ(controlOfLine(1)->geometry(), QRect(5, 150, 60, 60));
}

TEST_F(PrintDataEditorWindowTest, DraggingShowsTheCoordinatesAndRefreshPutsTheControlBack) {
    type(u"D_YQ,35,180,30|-1,1,-1$"_s);
    QLabel* circle = controlOfLine(0);
    ASSERT_NE(circle, nullptr);
    const QPoint start = circle->mapToGlobal(QPoint(10, 10));
    sendMouse(*circle, QEvent::MouseButtonPress, start);
    sendMouse(*circle, QEvent::MouseMove, start + QPoint(30, 40));
    sendMouse(*circle, QEvent::MouseButtonRelease, start + QPoint(30, 40));
    EXPECT_EQ(circle->pos(), QPoint(35, 190));
    EXPECT_EQ(status(), u"Top : 190  ;  Left : 35"_s);
    sendMouse(*circle, QEvent::MouseMove, start + QPoint(60, 60)); // no longer dragging
    EXPECT_EQ(circle->pos(), QPoint(35, 190));
    EXPECT_EQ(memo().toPlainText(), u"D_YQ,35,180,30|-1,1,-1$"_s);

    press("SpeedButton14"); // "刷新"
    ASSERT_NE(controlOfLine(0), nullptr);
    EXPECT_EQ(controlOfLine(0)->geometry(), QRect(5, 150, 60, 60));
}

TEST_F(PrintDataEditorWindowTest, DoubleClickEditsTheCommandThroughMessage2048) {
    type(u"D_HX,0,800|-1,2,3$\nD_TEXT,20,100,abc|-1,7,30$\nD_HX,0,9|-1,2,3$"_s);
    QLabel* text = controlOfLine(1);
    ASSERT_NE(text, nullptr);
    m_typeIn = [](QDialog& dialog) { setGridValue(dialog, u"需要打印的文字"_s, u"xyz"_s); };
    sendMouse(*text, QEvent::MouseButtonDblClick, text->mapToGlobal(QPoint(2, 2)));
    EXPECT_TRUE(m_shownRows.isEmpty()) << "the edit waits for the posted message";
    QCoreApplication::sendPostedEvents(&m_form);
    ASSERT_EQ(m_shownRows.size(), 1);
    EXPECT_EQ(m_shownRows[0],
              (QStringList{u"横向开始坐标=20"_s, u"文字宽度=100"_s, u"需要打印的文字=abc"_s,
                           u"竖向坐标=-1"_s, u"字体大小=7"_s, u"占用高度=30"_s}));
    EXPECT_EQ(memo().toPlainText(),
              u"D_HX,0,800|-1,2,3$\nD_TEXT,20,100,xyz|-1,7,30$\nD_HX,0,9|-1,2,3$"_s);
    deliverMessages(); // 2048 (0, 0) rebuilds
    EXPECT_EQ(m_form.lastRebuild().controls[1].text, u"xyz"_s);

    // Confirmed unchanged, a text with "_" (offered cut at it) and a reserved field other than
    // the template's stay as they were.
    m_typeIn = nullptr;
    for (const QString& line : {u"D_TEXT,20,100,a_b|-1,7,30$"_s, u"D_SX,5,6,70|9,2,-1$"_s}) {
        type(line);
        sendMouse(*controlOfLine(0), QEvent::MouseButtonDblClick, QPoint(0, 0));
        deliverMessages();
        EXPECT_EQ(memo().toPlainText(), line);
    }
}

// A line of three commands: the form edits the first one and the line's parameters; the other
// commands and the text after the "$" stay, and confirming unchanged changes nothing.
TEST_F(PrintDataEditorWindowTest, DoubleClickEditsOneCommandAndKeepsTheRestOfTheLine) {
    const QString line = u"D_TEXT,20,100,品名;D_TEXT,300,0,数量;D_TEXT,420,0,金额|-1,10,28$"_s;
    type(line + u"\nD_HX,0,800|-1,2,3$"_s);
    ASSERT_NE(controlOfLine(0), nullptr);
    EXPECT_EQ(controlOfLine(0)->geometry(), QRect(20, 0, 100, 28));
    const struct {
        const char* what;
        std::function<void(QDialog&)> typeIn;
        QString after;
    } cases[] = {
        {"unchanged", nullptr, line},
        {"the first text", [](QDialog& d) { setGridValue(d, u"需要打印的文字"_s, u"品名规格"_s); },
         u"D_TEXT,20,100,品名规格;D_TEXT,300,0,数量;D_TEXT,420,0,金额|-1,10,28$"_s},
        {"the line's font size", [](QDialog& d) { setGridValue(d, u"字体大小"_s, u"12"_s); },
         u"D_TEXT,20,100,品名规格;D_TEXT,300,0,数量;D_TEXT,420,0,金额|-1,12,28$"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_shownRows.clear();
        m_typeIn = c.typeIn;
        sendMouse(*controlOfLine(0), QEvent::MouseButtonDblClick, QPoint(0, 0));
        deliverMessages();
        ASSERT_EQ(m_shownRows.size(), 1);
        EXPECT_EQ(m_shownRows[0].size(), 6) << m_shownRows[0].join(u' ').toStdString();
        EXPECT_EQ(memo().document()->firstBlock().text(), c.after);
        EXPECT_EQ(memo().document()->lastBlock().text(), u"D_HX,0,800|-1,2,3$"_s);
    }
}

// The result tab shows exactly zeb-render's page of the script at width 800; after a bad line
// it shows the page of the lines before it.
TEST_F(PrintDataEditorWindowTest, TheResultIsTheRenderersPage) {
    type(kSampleScript);
    EXPECT_EQ(m_form.lastRebuild().stoppedAtLine, -1);
    const QImage expected = zebRender(kSampleScript);
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(expected.width(), 800);
    EXPECT_EQ(resultPicture(), expected);
    EXPECT_EQ(controls().size(), 11);

    QStringList lines = kSampleScript.split(u'\n');
    lines.insert(9, u"D_TMA,40,2x0,1234567890,520,90|-1,16,110$"_s);
    type(lines.join(u'\n'));
    EXPECT_EQ(m_form.lastRebuild().stoppedAtLine, 9);
    EXPECT_EQ(controls().size(), 8);
    EXPECT_EQ(resultPicture(), zebRender(lines.mid(0, 9).join(u'\n')));
    EXPECT_TRUE(m_messages.isEmpty()) << "the stop is silent";
    EXPECT_EQ(memo().extraSelections().size(), 1); // the line is marked
    EXPECT_EQ(status(), u"第 10 行有一个数值不是整数，从这一行起没有预览"_s);

    // A barcode that does not encode: the line is marked, every other line drawn, and the
    // result tab says why the printer would get no page.
    lines[9] = u"D_TMA,40,280,12x4,520,90|-1,16,110$"_s;
    type(lines.join(u'\n'));
    EXPECT_EQ(m_form.lastRebuild().stoppedAtLine, -1);
    EXPECT_EQ(controls().size(), 12);
    EXPECT_EQ(controlOfLine(9)->pixmap().isNull(), true);
    EXPECT_TRUE(status().startsWith(u"第 10 行无法预览 : "_s)) << status().toStdString();
    EXPECT_TRUE(resultPicture().isNull());
    auto* failure = m_form.findChild<QLabel*>(u"ResultFailure"_s);
    EXPECT_TRUE(failure->text().startsWith(u"D_TMA,40,280,12x4,520,90|-1,16,110:"_s))
        << failure->text().toStdString();
    EXPECT_FALSE(failure->isHidden());

    // The page the network print refuses is not made; the tab gives its words.
    type(u"SET_Y,-1|1000000,-1,-1$\nD_HX,0,100|-1,1,3$"_s);
    EXPECT_TRUE(resultPicture().isNull());
    EXPECT_EQ(failure->text(), u"页面有 1000003 行，超过小票最多的 100000 行"_s);

    press("SpeedButton9"); // "清空"
    EXPECT_TRUE(memo().toPlainText().isEmpty());
    EXPECT_TRUE(controls().isEmpty());
    EXPECT_TRUE(resultPicture().isNull());
}

// The status strip gives the reason in Chinese; the integer conversion's fixed English message
// stays beside its Chinese words.
TEST_F(PrintDataEditorWindowTest, TheStatusStripSaysWhyInChinese) {
    const struct {
        const char16_t* line;
        const char16_t* status;
    } cases[] = {
        {u"D_TMA,40,280,12A4,520,90|-1,16,110$",
         u"第 2 行无法预览 : 数值不是整数 (''A4'' is not a valid integer value)"},
        {u"D_TMA,40,280,7,520,90|-1,16,110$",
         u"第 2 行无法预览 : 条码内容 ''7'' 只有一位数字，至少要两位"},
        {u"D_TEXT,20,100,x|-1,3000,30$", u"第 2 行无法预览 : 字号 3000 超出范围 (最大 1000 磅)"},
    };
    for (const auto& c : cases) {
        type(u"D_HX,0,100|-1,1,3$\n"_s + QString::fromUtf16(c.line));
        EXPECT_EQ(status(), QString::fromUtf16(c.status));
    }
}

TEST_F(PrintDataEditorWindowTest, LoadAndSaveKeepTheFilesEncoding) {
    const QString gbkPath = m_dir.filePath(u"gbk.txt"_s);
    const QByteArray gbk =
        Text::unicodeToAnsi(u"D_TEXT,20,100,打印时间|-1,9,30$\r\nD_HX,0,800|-1,2,3$\r\n"_s);
    QFile file(gbkPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(gbk);
    file.close();

    m_form.setFileDialogFns([&] { return gbkPath; },
                            [this] { return m_dir.filePath(u"out.txt"_s); });
    press("SpeedButton10"); // "调入"
    EXPECT_EQ(memo().toPlainText(), u"D_TEXT,20,100,打印时间|-1,9,30$\nD_HX,0,800|-1,2,3$"_s);
    EXPECT_EQ(controls().size(), 2);
    m_form.findChild<QToolButton*>(u"SpeedButton11"_s)->click(); // "保存"
    EXPECT_EQ(fileBytes(m_dir.filePath(u"out.txt"_s)), gbk);

    // A file that cannot be read leaves the script as it was, and typing still rebuilds.
    m_form.loadFile(m_dir.filePath(u"none.txt"_s));
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].startsWith(m_dir.filePath(u"none.txt"_s)));
    EXPECT_EQ(memo().toPlainText(), u"D_TEXT,20,100,打印时间|-1,9,30$\nD_HX,0,800|-1,2,3$"_s);
    type(u"D_YQ,35,180,30|-1,1,-1$"_s);
    EXPECT_EQ(controls().size(), 1);

    // A UTF-8 file with its mark is saved with it; a save that fails says why.
    const QString bomPath = m_dir.filePath(u"bom.txt"_s);
    QFile bom(bomPath);
    ASSERT_TRUE(bom.open(QIODevice::WriteOnly));
    bom.write("\xEF\xBB\xBF" + u"D_TEXT,0,0,字|-1,9,30$\r\n"_s.toUtf8());
    bom.close();
    m_form.loadFile(bomPath);
    m_form.saveFile(m_dir.filePath(u"bom-out.txt"_s));
    EXPECT_EQ(fileBytes(m_dir.filePath(u"bom-out.txt"_s)), fileBytes(bomPath));
    m_form.saveFile(m_dir.filePath(u"no/such/folder.txt"_s));
    ASSERT_EQ(m_messages.size(), 2);
    EXPECT_TRUE(m_messages[1].startsWith(m_dir.filePath(u"no/such/folder.txt"_s)));
}

// Typing waits for a pause before it rebuilds; only the controls in view of the sheet (and a
// margin of one view around it) have widgets, and scrolling brings the others.
TEST_F(PrintDataEditorWindowTest, TypingRebuildsAfterAPauseAndOnlyControlsInViewAreMade) {
    QStringList lines;
    for (int i = 0; i < 2000; ++i)
        lines << u"D_TEXT,20,100,第%1行|-1,9,30$"_s.arg(i);
    memo().setPlainText(lines.join(u'\n'));
    EXPECT_TRUE(controls().isEmpty()) << "no rebuild at the key";
    ASSERT_TRUE(m_form.flushRebuild());
    EXPECT_FALSE(m_form.flushRebuild());
    EXPECT_EQ(m_form.lastRebuild().controls.size(), 2000u);
    auto* sheet = m_form.findChild<QScrollArea*>(u"ScrollBox1"_s);
    const int view = sheet->viewport()->height();
    EXPECT_EQ(sheet->widget()->height(), 60000);
    const auto shownLines = [this] {
        std::vector<int> out;
        for (QLabel* c : controls())
            out.push_back(c->property("tag").toInt());
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<int> shown = shownLines();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 0);
    EXPECT_LE(shown.back(), 2 * view / 30 + 1);
    sheet->verticalScrollBar()->setValue(30000);
    shown = shownLines();
    ASSERT_FALSE(shown.empty());
    EXPECT_GE(shown.front(), (30000 - view) / 30 - 1);
    EXPECT_LE(shown.back(), (30000 + 2 * view) / 30 + 1);
    EXPECT_NE(controlOfLine(1000), nullptr);
    EXPECT_EQ(controlOfLine(1000)->geometry(), QRect(20, 30000, 100, 30));
    EXPECT_FALSE(controlOfLine(1000)->pixmap().isNull());
}

// Receipts laid on top of each other put every control in view: at most 1000 get widgets, those
// of the lines shown in Memo1 among them.
TEST_F(PrintDataEditorWindowTest, AtMostAThousandControlsGetWidgets) {
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines << u"SET_Y,-1|10,-1,-1$"_s << u"D_HX,0,576|-1,2,10$"_s;
    type(lines.join(u'\n'));
    EXPECT_EQ(controls().size(), 1000);
    memo().verticalScrollBar()->setValue(memo().verticalScrollBar()->maximum());
    EXPECT_GT(memo().cursorForPosition(QPoint(0, 0)).blockNumber(), 5000)
        << memo().verticalScrollBar()->maximum();
    EXPECT_NE(controlOfLine(5999), nullptr) << "the lines in view of Memo1 come first";
    EXPECT_EQ(controls().size(), 1000);
}

// A BOM-less UTF-8 script is read as UTF-8 (as zeb-render reads it); U+2028 inside a UTF-16
// line and closing empty lines survive a load and a save; a file too large is refused.
TEST_F(PrintDataEditorWindowTest, LoadAndSaveKeepWhatTheFileHolds) {
    const struct {
        const char* what;
        QByteArray bytes;
        QString firstLine;
    } cases[] = {
        {"UTF-8 without a mark", u"D_TEXT,20,100,ZEB 测试小票|-1,14,40$\n"_s.toUtf8(),
         u"D_TEXT,20,100,ZEB 测试小票|-1,14,40$"_s},
        {"U+2028 in UTF-16",
         Text::encodeText(u"D_TEXT,0,0,a\u2028b|-1,9,30$\r\nD_HX,0,8|-1,2,3$\r\n"_s,
                          TextEncoding::Utf16Le),
         u"D_TEXT,0,0,a\u2028b|-1,9,30$"_s},
        {"one empty line", "\r\n", QString()},
        {"closing empty lines", "L1\r\n\r\n\r\n", u"L1"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString in = m_dir.filePath(u"in.txt"_s);
        const QString out = m_dir.filePath(u"out.txt"_s);
        QFile file(in);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        m_form.loadFile(in);
        EXPECT_EQ(memo().document()->firstBlock().text(), c.firstLine);
        m_form.saveFile(out);
        EXPECT_EQ(fileBytes(out), c.bytes);
        m_form.loadFile(out);
        m_form.saveFile(out);
        EXPECT_EQ(fileBytes(out), c.bytes);
    }
    EXPECT_TRUE(m_messages.isEmpty());
    // "清空" and saved: an empty file, as before.
    m_form.findChild<QToolButton*>(u"SpeedButton9"_s)->click();
    m_form.saveFile(m_dir.filePath(u"empty.txt"_s));
    EXPECT_EQ(fileBytes(m_dir.filePath(u"empty.txt"_s)), QByteArray());
    m_form.loadFile(m_dir.filePath(u"out.txt"_s));
    m_form.loadFile(u"/dev/zero"_s);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0], u"/dev/zero: 文件太大，打印数据文件最大 8 MB"_s);
    EXPECT_EQ(memo().toPlainText(), u"L1\n\n"_s) << "the script stays as it was";
}

// A typed character GBK lacks: the operator chooses an encoding that keeps it, or no save;
// nothing becomes "?".
TEST_F(PrintDataEditorWindowTest, CharactersTheFileCannotHoldAreAskedAbout) {
    const QString in = m_dir.filePath(u"gbk.txt"_s);
    const QByteArray before = "D_TEXT,0,0,\x81\xFF|-1,9,30$\r\nD_HX,0,8|-1,2,3$\r\n";
    QFile file(in);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(before);
    file.close();
    m_form.loadFile(in);
    QList<std::optional<TextEncoding>> answers{std::nullopt, TextEncoding::Utf16Le};
    QStringList asked;
    m_form.setEncodingFn([&](TextEncoding current, const QString& characters) {
        asked << Text::encodingName(current) + u' ' + characters;
        return answers.takeFirst();
    });
    QTextCursor cursor(memo().document()->lastBlock());
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(u"☕"_s);
    m_form.saveFile(in);
    EXPECT_EQ(fileBytes(in), before);
    m_form.saveFile(in);
    EXPECT_EQ(asked, (QStringList{u"GBK ☕"_s, u"GBK ☕"_s}));
    EXPECT_EQ(fileBytes(in),
              Text::encodeText(u"D_TEXT,0,0,\uFFFD\uFFFD|-1,9,30$\r\nD_HX,0,8|-1,2,3$☕\r\n"_s,
                               TextEncoding::Utf16Le));
    m_form.saveFile(in); // now a UTF-16 file: nothing to ask
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST(SetVarForm, ShowsTheLabelsFixedAndTakesAValueStillBeingTyped) {
    TSetVarForm form;
    EXPECT_EQ(form.SetVLE(u"D_HX,#ZEB_横向开始坐标_10,#ZEB_横向结束坐标_100|#ZEB_竖向坐标_-1,"
                          u"#ZEB_线宽_1,#ZEB_占用高度_3"_s),
              5);
    auto* grid = form.findChild<QTableWidget*>(u"VLE"_s);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), u"说明"_s);
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), u"取值"_s);
    EXPECT_EQ(grid->columnWidth(0), 258);
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 25);
    EXPECT_FALSE(grid->item(0, 0)->flags().testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(grid->item(0, 1)->flags().testFlag(Qt::ItemIsEditable));
    auto* ok = form.findChild<QPushButton*>(u"Button2"_s);
    EXPECT_EQ(ok->text(), u"确认"_s);
    EXPECT_TRUE(ok->isDefault());

    // Closed with the close box while 线宽 is being typed: the typed value counts.
    form.show();
    grid->setCurrentCell(3, 1);
    grid->editItem(grid->item(3, 1));
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(u"4"_s);
    form.reject();
    EXPECT_EQ(form.GetVLEStr(), u"D_HX,10,100|-1,4,3"_s);

    EXPECT_EQ(form.SetVLE(u"D_HX,0,800|100,2,3"_s), 0);
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_EQ(form.GetVLEStr(), u"D_HX,0,800|100,2,3"_s);
}

} // namespace
