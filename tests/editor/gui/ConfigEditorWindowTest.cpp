#include "base/TextCodec.h"
#include "editor/gui/ConfigEditor.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringEncoder>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class ConfigEditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_form.setModalFn([this](QDialog& dialog) {
            dialog.setResult(QDialog::Rejected);
            dialog.show(); // loads the grid
            m_shownRows = rows();
            if (m_operate)
                m_operate();
            if (m_result == QDialog::Accepted)
                clickOk(); // closes the dialog unless the operator goes back to editing
            m_stayedOpen = dialog.isVisible();
            dialog.hide();
            return dialog.result();
        });
        m_form.setQuestionFn([this](const QString& text) {
            m_questions << text;
            return m_answer;
        });
        m_form.setMessageFn([this](const QString& text) { m_messages << text; });
    }

    void writeConfig(const QByteArray& bytes) {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray config() {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QTableWidget& grid() { return *m_form.findChild<QTableWidget*>(u"VLE"_s); }
    QStringList rows() {
        QStringList out;
        for (int i = 0; i < grid().rowCount(); ++i)
            out << grid().item(i, 0)->text() + u'=' + grid().item(i, 1)->text();
        return out;
    }
    void clickOk() { m_form.findChild<QPushButton*>(u"BitBtn1"_s)->click(); }
    // A Ctrl-click on a cell, as the mouse gives it.
    void ctrlClick(int row, int column) {
        QWidget* viewport = grid().viewport();
        const QPoint at = grid().visualRect(grid().model()->index(row, column)).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::ControlModifier);
            QApplication::sendEvent(viewport, &event);
        }
    }
    void menu(const char* item) {
        m_form.findChild<QAction*>(QString::fromLatin1(item))->trigger();
    }

    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath(u"config.ini"_s);
    int m_reinitialised = 0;
    TForm6 m_form{m_path, [this] { ++m_reinitialised; }};
    QStringList m_shownRows;
    std::function<void()> m_operate;
    int m_result = QDialog::Accepted;
    bool m_stayedOpen = false;
    bool m_answer = false;
    QStringList m_questions;
    QStringList m_messages;
};

TEST_F(ConfigEditorWindowTest, ConfirmingWithoutChangesLeavesTheFileByteForByte) {
    const QByteArray before =
        Text::unicodeToAnsi(u"PrinterID=店01\nno equals sign\nCloseWindow=10"_s);
    writeConfig(before);
    m_form.N8Click();
    EXPECT_EQ(m_shownRows,
              (QStringList{u"PrinterID=店01"_s, u"no equals sign="_s, u"CloseWindow=10"_s}));
    EXPECT_EQ(config(), before);
    EXPECT_EQ(m_questions, QStringList{u"配置参数更新了，系统参数重新调入?"_s});
    EXPECT_EQ(m_reinitialised, 0);

    m_answer = true; // the reload question answered with OK runs InitMyApp
    m_form.N8Click();
    EXPECT_EQ(m_reinitialised, 1);
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(ConfigEditorWindowTest, CancelDropsTheChanges) {
    writeConfig("PrinterID=P1\r\n");
    m_result = QDialog::Rejected;
    m_operate = [this] {
        grid().item(0, 1)->setText(u"P2"_s);
        menu("N5");
    };
    m_form.N8Click();
    EXPECT_EQ(config(), "PrinterID=P1\r\n");
    EXPECT_TRUE(m_questions.isEmpty());
    // The next opening starts from the file again.
    m_result = QDialog::Accepted;
    m_operate = nullptr;
    m_form.N8Click();
    EXPECT_EQ(m_shownRows, QStringList{u"PrinterID=P1"_s});
}

// Edited values, the popup menu's rows, written in the grid's order and the file's encoding.
TEST_F(ConfigEditorWindowTest, TheMenuEditsTheRowsAndOkWritesThemBack) {
    writeConfig("\xEF\xBB\xBF" + u"PrinterID=P1\r\nprinterinfourl=http://x\r\nA=1\r\n"_s.toUtf8());
    QStringList keys{QString(), u"X"_s};
    m_form.setKeyFn([&] { return keys.takeFirst(); });
    m_operate = [this] {
        menu("N2"); // nothing selected yet: nothing deleted
        EXPECT_EQ(grid().rowCount(), 3);
        grid().item(0, 1)->setText(u"新店"_s);
        menu("N4"); // PrinterInfoURL is there (small letters)
        menu("N5");
        menu("N1"); // an empty key: nothing
        menu("N1");
        EXPECT_EQ(rows(), (QStringList{u"PrinterID=新店"_s, u"printerinfourl=http://x"_s, u"A=1"_s,
                                       u"CloseWindow="_s, u"X="_s}));
        grid().setCurrentCell(2, 1); // the row of A (grid row 3)
        menu("N2");
    };
    m_form.N8Click();
    EXPECT_EQ(config(), "\xEF\xBB\xBF" + u"PrinterID=新店\r\nprinterinfourl=http://x\r\n"
                                         u"CloseWindow=\r\nX=\r\n"_s.toUtf8());
    EXPECT_EQ(m_questions.size(), 1);
}

// "删除选中行" deletes the row the operator sees highlighted, after every refill too: a refill
// highlights no row, and a key asked for and not given leaves the highlight as it was.
TEST_F(ConfigEditorWindowTest, DeleteRemovesTheHighlightedRowAlways) {
    writeConfig("Comment=c\r\nUpdateURL=u\r\nPrinterID=P1\r\nCloseWindow=5\r\n");
    m_form.setKeyFn([] { return QString(); });
    const auto highlighted = [this] {
        const QList<QTableWidgetItem*> items = grid().selectedItems();
        return items.isEmpty() ? QString() : grid().item(items[0]->row(), 0)->text();
    };
    m_operate = [&] {
        EXPECT_EQ(highlighted(), QString()); // nothing highlighted at opening
        grid().setCurrentCell(1, 1);         // UpdateURL
        EXPECT_EQ(highlighted(), u"UpdateURL"_s);
        menu("N2");
        EXPECT_EQ(rows(), (QStringList{u"Comment=c"_s, u"PrinterID=P1"_s, u"CloseWindow=5"_s}));
        EXPECT_EQ(highlighted(), QString());
        menu("N2"); // nothing highlighted: nothing deleted
        EXPECT_EQ(grid().rowCount(), 3);
        grid().setCurrentCell(1, 1); // PrinterID
        menu("N1");                  // asked for a key, none given
        EXPECT_EQ(highlighted(), u"PrinterID"_s);
        menu("N2");
        EXPECT_EQ(rows(), (QStringList{u"Comment=c"_s, u"CloseWindow=5"_s}));
        // A Ctrl-click takes the highlight from the row (it stays the current one): nothing
        // is deleted; a plain selection again is.
        grid().setCurrentCell(1, 1);
        ctrlClick(1, 1);
        EXPECT_EQ(highlighted(), QString());
        menu("N2");
        EXPECT_EQ(rows(), (QStringList{u"Comment=c"_s, u"CloseWindow=5"_s}));
        ctrlClick(1, 1);
        EXPECT_EQ(highlighted(), u"CloseWindow"_s);
        menu("N2");
        EXPECT_EQ(rows(), QStringList{u"Comment=c"_s});
    };
    m_form.N8Click();
    EXPECT_EQ(config(), "Comment=c\r\n");
}

// What a save would refuse or alter is asked while the dialog is open, naming the rows; the
// operator may go back to editing. Bytes of a GBK file that are no GBK (shown as U+FFFD) stay
// as they were where the operator did not edit them, and are named when another encoding
// cannot keep them.
TEST_F(ConfigEditorWindowTest, WhatASaveWouldRefuseOrAlterIsAskedBeforeClosing) {
    const QByteArray gbk = "PrinterID=P1\r\nComment=\xFF\xFE bad\x81\r\n";
    const QByteArray utf8 = "\xEF\xBB\xBFPrinterID=P1\r\nComment=\xC3( bad\r\n";
    const QString unreadable = u"这些行中有原文件不能读出的字节，保存会把它们写成 � : "_s;
    struct Case {
        const char* name;
        QByteArray file;
        int row; // the row edited (from 0)
        QString value;
        std::optional<TextEncoding> encodingAnswer; // nullopt: back to editing
        bool okAnswer;                              // the OK / Cancel question's answer
        QString asked;    // "encoding: characters | rows", or the question
        QByteArray saved; // empty: the file stays as it was
    };
    const QList<Case> cases{
        {"emoji in GBK, saved as UTF-8: the unreadable row is named", gbk, 0, u"P😀"_s,
         TextEncoding::Utf8Bom, false,
         u"GBK: 😀 | 这些字符在 第 1 行 (PrinterID)。\n改用下面的编码，"_s + unreadable +
             u"第 2 行 (Comment)"_s,
         "\xEF\xBB\xBF" + u"PrinterID=P😀\r\nComment=\uFFFD\uFFFD bad\uFFFD\r\n"_s.toUtf8()},
        {"emoji in GBK, back to editing",
         gbk,
         0,
         u"P😀"_s,
         std::nullopt,
         false,
         u"GBK: 😀 | 这些字符在 第 1 行 (PrinterID)。\n改用下面的编码，"_s + unreadable +
             u"第 2 行 (Comment)"_s,
         {}},
        {"emoji in GBK without unreadable rows", "PrinterID=P1\r\nA=1\r\n", 1, u"☕"_s,
         TextEncoding::Utf16Le, false, u"GBK: ☕ | 这些字符在 第 2 行 (A)。"_s,
         "\xFF\xFE" +
             QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(u"PrinterID=P1\r\nA=☕\r\n"_s))},
        {"the end of the unreadable line edited: its bytes stay, nothing asked",
         gbk,
         1,
         u"\uFFFD\uFFFD bad\uFFFD 2"_s,
         std::nullopt,
         false,
         {},
         "PrinterID=P1\r\nComment=\xFF\xFE bad\x81 2\r\n"},
        {"one of its U+FFFD deleted in the middle: the others stay",
         gbk,
         1,
         u"\uFFFD bad\uFFFD"_s,
         std::nullopt,
         false,
         {},
         "PrinterID=P1\r\nComment=\xFF bad\x81\r\n"},
        {"a U+FFFD typed into GBK is a character GBK lacks",
         gbk,
         0,
         u"\uFFFD"_s,
         std::nullopt,
         false,
         u"GBK: \uFFFD | 这些字符在 第 1 行 (PrinterID)。\n改用下面的编码，"_s + unreadable +
             u"第 2 行 (Comment)"_s,
         {}},
        {"an edited UTF-8 row with bytes that are no UTF-8, saved on OK", utf8, 1,
         u"\uFFFD( good"_s, std::nullopt, true,
         unreadable + u"第 2 行 (Comment)\n\n确定: 照样保存；取消: 返回编辑。"_s,
         "\xEF\xBB\xBFPrinterID=P1\r\nComment=\xEF\xBF\xBD( good\r\n"},
        {"the same, back to editing",
         utf8,
         1,
         u"\uFFFD( good"_s,
         std::nullopt,
         false,
         unreadable + u"第 2 行 (Comment)\n\n确定: 照样保存；取消: 返回编辑。"_s,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeConfig(c.file);
        QStringList asked;
        m_form.setEncodingFn(
            [&](TextEncoding current, const QString& characters, const QString& rowsNamed) {
                asked << Text::encodingName(current) + u": "_s + characters + u" | "_s + rowsNamed;
                return c.encodingAnswer;
            });
        m_answer = c.okAnswer;
        m_questions.clear();
        m_operate = [&] { grid().item(c.row, 1)->setText(c.value); };
        m_form.N8Click();
        const QStringList expectedAsked = c.asked.isEmpty() ? QStringList() : QStringList{c.asked};
        QStringList allAsked = asked + m_questions;
        if (!c.saved.isEmpty()) {
            EXPECT_EQ(allAsked.takeLast(), QString::fromUtf16(TForm6::kReloadQuestion));
        }
        EXPECT_EQ(allAsked, expectedAsked);
        EXPECT_EQ(config(), c.saved.isEmpty() ? c.file : c.saved);
        EXPECT_EQ(m_stayedOpen, c.saved.isEmpty()) << "open for editing when not saved";
    }
}

TEST_F(ConfigEditorWindowTest, AFileThatCannotBeReadOrWrittenIsSaidAndNotReplaced) {
    ASSERT_TRUE(QFile::link(m_path, m_path)); // there, but it cannot be read
    m_operate = [this] { menu("N5"); };
    m_form.N8Click();
    ASSERT_EQ(m_messages.size(), 2);
    EXPECT_TRUE(m_messages[0].contains(m_path)) << m_messages[0].toStdString();
    EXPECT_TRUE(m_messages[1].startsWith(u"配置文件无法读取，没有写入 : "_s));
    EXPECT_EQ(QFileInfo(m_path).symLinkTarget(), m_path);
    EXPECT_TRUE(m_questions.isEmpty());

    // A file that cannot be written: the error, and no reload question.
    TForm6 elsewhere(m_dir.filePath(u"no/such/config.ini"_s), [this] { ++m_reinitialised; });
    elsewhere.setModalFn([](QDialog& dialog) {
        dialog.show();
        dialog.findChild<QAction*>(u"N4"_s)->trigger();
        return int(QDialog::Accepted);
    });
    elsewhere.setMessageFn([this](const QString& text) { m_messages << text; });
    elsewhere.setQuestionFn([this](const QString& text) {
        m_questions << text;
        return true;
    });
    elsewhere.N8Click();
    ASSERT_EQ(m_messages.size(), 3);
    EXPECT_TRUE(m_messages[2].contains(u"no/such/config.ini"_s));
    EXPECT_TRUE(m_questions.isEmpty());
    EXPECT_EQ(m_reinitialised, 0);
}

TEST_F(ConfigEditorWindowTest, LaysOutTheGridAndItsMenu) {
    EXPECT_EQ(grid().geometry().height(), 281);
    EXPECT_EQ(grid().horizontalHeaderItem(0)->text(), u"键"_s);
    EXPECT_EQ(grid().horizontalHeaderItem(1)->text(), u"值"_s);
    EXPECT_EQ(grid().columnWidth(0), 104);
    EXPECT_EQ(grid().columnWidth(1), 244);
    EXPECT_EQ(grid().verticalHeader()->defaultSectionSize(), 22);
    EXPECT_EQ(grid().contextMenuPolicy(), Qt::CustomContextMenu);
    QStringList items;
    for (const char* name : {"N1", "N2", "N4", "N5"})
        items << m_form.findChild<QAction*>(QString::fromLatin1(name))->text();
    EXPECT_EQ(items, (QStringList{u"增加一行"_s, u"删除选中行"_s, u"打印机信息获取地址参数"_s,
                                  u"提示窗口显示时间"_s}));
    EXPECT_TRUE(m_form.findChild<QAction*>(u"N3"_s)->isSeparator());
}

} // namespace
