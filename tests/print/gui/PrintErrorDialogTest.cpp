#include "print/gui/PrintErrorDialog.h"
#include "print/gui/PrintJobPreview.h"

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class PrintErrorDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dialog.setMessageFn([this](const QString& text) { m_messages << text; });
    }

    QListWidget& list() { return *m_dialog.findChild<QListWidget*>(QStringLiteral("ListBox1")); }
    QPushButton& reprintButton() {
        return *m_dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
    }
    QPushButton& printAllButton() {
        return *m_dialog.findChild<QPushButton*>(QStringLiteral("PrintAllButton"));
    }
    QPushButton& closeButton() {
        return *m_dialog.findChild<QPushButton*>(QStringLiteral("BitBtn2"));
    }

    void select(int row) { list().setCurrentRow(row, QItemSelectionModel::ClearAndSelect); }

    PrintErrorList m_errors;
    bool m_printResult = true;
    QString m_failingAddress;                 // a printer that fails every job
    QList<std::pair<QString, int>> m_printed; // (address, width) per MyPrintImage call
    QStringList m_messages;
    TForm4 m_dialog{m_errors, [this](const QString& ip, const QString&, int, int width, int) {
                        m_printed.append({ip, width});
                        return m_printResult && ip != m_failingAddress;
                    }};
};

} // namespace

TEST_F(PrintErrorDialogTest, LaysOutTheListAndTheTwoButtons) {
    EXPECT_EQ(m_dialog.windowTitle(), QStringLiteral("打印错误列表"));
    EXPECT_EQ(m_dialog.size(), QSize(635, 294));
    EXPECT_EQ(m_dialog.font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(m_dialog.font().pixelSize(), 11);
    EXPECT_EQ(list().geometry(), QRect(8, 8, 613, 243));
    EXPECT_EQ(reprintButton().text(), QStringLiteral("再次打印"));
    EXPECT_EQ(reprintButton().geometry(), QRect(424, 260, 99, 25));
    EXPECT_TRUE(reprintButton().isDefault());
    EXPECT_EQ(closeButton().text(), QStringLiteral("关闭"));
    EXPECT_EQ(closeButton().geometry(), QRect(544, 260, 75, 25));
}

TEST_F(PrintErrorDialogTest, ReprintIsEnabledExactlyWhileAnEntryIsSelected) {
    m_errors.add(PrintErrorList::makeEntry(QStringLiteral("A"), QStringLiteral("S"), 9100, 576));
    m_errors.add(PrintErrorList::makeEntry(QStringLiteral("B"), QStringLiteral("S"), 9100, 576));
    select(1);
    m_dialog.show();
    EXPECT_TRUE(list().selectedItems().isEmpty()) << "nothing is selected on show";
    EXPECT_FALSE(reprintButton().isEnabled());
    select(0);
    EXPECT_TRUE(reprintButton().isEnabled());
    list().clearSelection();
    EXPECT_FALSE(reprintButton().isEnabled());

    // An entry added while the window is open shows at once, on one short row: when it failed,
    // the printer and what the receipt says, never the script.
    m_errors.add(QStringLiteral("1<c>C<c>D_TEXT,0,0,x|0,12,30$\r\nD_HX,0,9|-1,2,-1$<c>9100<c>800"));
    ASSERT_EQ(list().count(), 3);
    EXPECT_EQ(list().item(2)->text(), PrintErrorList::rowText(m_errors.records().at(2)));
    EXPECT_TRUE(list().item(2)->text().endsWith(QStringLiteral("  C:9100  x")))
        << list().item(2)->text().toStdString();
    m_dialog.hide();
}

TEST_F(PrintErrorDialogTest, SuccessfulReprintRemovesTheEntryFailureKeepsItAndSaysSo) {
    m_errors.add(QStringLiteral("1<c>192.168.1.50<c>S<c>9100<c>abc"));
    m_dialog.show();

    m_printResult = false;
    select(0);
    reprintButton().click();
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("打印错误,请看看打印机是否连接好了")});
    EXPECT_EQ(list().count(), 1);
    EXPECT_EQ(m_errors.count(), 1);

    m_printResult = true;
    reprintButton().click();
    EXPECT_EQ(m_messages.size(), 1);
    EXPECT_EQ(list().count(), 0);
    EXPECT_EQ(m_errors.count(), 0);
    EXPECT_FALSE(reprintButton().isEnabled());
    // Both attempts went to the entry's printer, 800 dots wide for the width "abc".
    const std::pair<QString, int> expected{QStringLiteral("192.168.1.50"), 800};
    EXPECT_EQ(m_printed, (QList<std::pair<QString, int>>{expected, expected}));
    m_dialog.hide();
}

TEST_F(PrintErrorDialogTest, OtherKindsAreLeftAloneAndCloseHides) {
    m_errors.add(QStringLiteral("3<c>Kitchen<c>S"));
    m_dialog.show();
    select(0);
    reprintButton().click();
    EXPECT_TRUE(m_printed.isEmpty());
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(list().count(), 1);
    closeButton().click();
    EXPECT_FALSE(m_dialog.isVisible());
}

// "查看小票" opens the selected job's page beside the list; it follows the selection and goes
// with the list.
TEST_F(PrintErrorDialogTest, TheSelectedJobsPageIsShownOnRequest) {
    const QDateTime failed(QDate(2019, 10, 26), QTime(8, 5, 9));
    m_errors.add(PrintErrorRecord::make(
        PrintErrorList::makeEntry(QStringLiteral("192.168.1.50"),
                                  QStringLiteral("D_TEXT,20,0,欢迎光临|0,12,40$"), 9100, 576),
        failed));
    m_errors.add(
        PrintErrorRecord::make(PrintErrorList::makeEntry(QStringLiteral("192.168.1.51"),
                                                         QStringLiteral("D_HX,0,800"), 9101, 800),
                               failed));
    auto& view = *m_dialog.findChild<QPushButton*>(QStringLiteral("BitBtn3"));
    m_dialog.show();
    EXPECT_EQ(view.text(), QStringLiteral("查看小票"));
    EXPECT_EQ(view.geometry(), QRect(8, 260, 99, 25));
    EXPECT_FALSE(view.isEnabled());
    EXPECT_EQ(m_dialog.preview(), nullptr);

    select(0);
    ASSERT_TRUE(view.isEnabled());
    view.click();
    PrintJobPreview* preview = m_dialog.preview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("小票预览"));
    EXPECT_EQ(preview->details(),
              QStringLiteral("打印机 : 192.168.1.50    端口 : 9100    宽度 : 576    失败时间 : "
                             "2019/10/26 8:05:09"));
    EXPECT_EQ(preview->page().width(), 576);
    // Whole on the screen, shrunk to it when it is small (this one is 800 x 600).
    EXPECT_TRUE(preview->screen()->availableGeometry().contains(preview->frameGeometry()))
        << preview->frameGeometry().x() << "," << preview->frameGeometry().y() << " "
        << preview->frameGeometry().width() << "x" << preview->frameGeometry().height();

    // Another entry: the preview follows; its script does not render, and it says so.
    select(1);
    EXPECT_TRUE(preview->details().contains(QStringLiteral("192.168.1.51")));
    EXPECT_TRUE(preview->details().contains(QStringLiteral("is not a valid integer value")));
    EXPECT_TRUE(preview->page().isNull());

    m_dialog.hide();
    EXPECT_FALSE(preview->isVisible());
    EXPECT_TRUE(m_printed.isEmpty()) << "looking prints nothing";
}

// The preview (460 x 640 and its frame) beside the list on a 1024 x 768 screen, wherever the
// list stands: right of it where there is room, else left, and always whole on the screen.
TEST(PrintErrorDialogPlacement, ThePreviewStaysOnA1024By768Screen) {
    const QRect room(0, 0, 1024, 738); // less a task bar
    const QSize preview(476, 680);
    const struct {
        const char* name;
        QRect list;
        QPoint expected;
    } cases[] = {
        {"centred", QRect(194, 222, 651, 334), QPoint(0, 58)},
        {"at the left", QRect(0, 0, 651, 334), QPoint(0, 0)},
        {"narrow at the left", QRect(0, 100, 400, 334), QPoint(408, 58)},
        {"at the right", QRect(373, 404, 651, 334), QPoint(0, 58)},
        {"high up", QRect(194, 20, 651, 334), QPoint(0, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = TForm4::besideList(c.list, preview, room);
        EXPECT_EQ(at, c.expected);
        EXPECT_TRUE(room.contains(QRect(at, preview)));
    }
}

namespace {

// The reprint-failure box itself: the application's title as its caption.
TEST(PrintErrorDialogBox, ReprintFailureBoxHasTheApplicationsTitle) {
    PrintErrorList errors;
    errors.add(PrintErrorList::makeEntry(QStringLiteral("A"), QStringLiteral("S"), 9100, 576));
    TForm4 dialog(errors, [](const QString&, const QString&, int, int, int) { return false; });
    dialog.show();
    dialog.findChild<QListWidget*>(QStringLiteral("ListBox1"))->setCurrentRow(0);
    QString caption;
    QString text;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            caption = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    closer.start(10);
    dialog.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
    EXPECT_EQ(caption, QStringLiteral("ZEB通用前端服务器"));
    EXPECT_EQ(text, QStringLiteral("打印错误,请看看打印机是否连接好了"));
}

} // namespace

// "全部重打": the selected jobs (or, with none selected, all of them), oldest first, each once;
// the ones that fail stay in the list, with one message.
TEST_F(PrintErrorDialogTest, PrintAllPrintsTheSelectedOrEveryJobOldestFirstOnce) {
    const QStringList addresses = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                   QStringLiteral("D"), QStringLiteral("E")};
    for (const QString& address : addresses)
        m_errors.add(PrintErrorList::makeEntry(address, QStringLiteral("S"), 9100, 576));
    m_failingAddress = QStringLiteral("D");
    m_dialog.show();
    EXPECT_EQ(printAllButton().text(), QStringLiteral("全部重打"));

    // Two selected, the later one first: printed in the list's order.
    list().setCurrentRow(2, QItemSelectionModel::ClearAndSelect);
    list().setCurrentRow(0, QItemSelectionModel::Select);
    printAllButton().click();
    EXPECT_EQ(m_printed, (QList<std::pair<QString, int>>{{QStringLiteral("A"), 576},
                                                         {QStringLiteral("C"), 576}}));
    EXPECT_TRUE(m_messages.isEmpty());
    ASSERT_EQ(m_errors.count(), 3);

    // None selected: all that are left; the one that fails stays.
    m_printed.clear();
    list().clearSelection();
    printAllButton().click();
    EXPECT_EQ(m_printed, (QList<std::pair<QString, int>>{{QStringLiteral("B"), 576},
                                                         {QStringLiteral("D"), 576},
                                                         {QStringLiteral("E"), 576}}));
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("打印错误,请看看打印机是否连接好了")});
    EXPECT_EQ(m_errors.count(), 1);
    EXPECT_EQ(PrintErrorList::fieldsOf(m_errors.entries().first()).address, QStringLiteral("D"));
    EXPECT_EQ(list().count(), 1);
    m_dialog.hide();
}

// "删除": the selected jobs go after one question (none when it is answered Cancel) and the
// preview no longer shows them; a job its printer's queue is sending is neither deleted nor
// printed again by hand ("再次打印", "全部重打"), and the window says why.
TEST_F(PrintErrorDialogTest, DeleteRemovesTheSelectedJobsAfterOneQuestion) {
    for (const QString& address :
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")})
        m_errors.add(
            PrintErrorList::makeEntry(address, QStringLiteral("D_HX,0,576|0,2,24$"), 9100, 576));
    QStringList questions;
    bool answer = false;
    m_dialog.setAskFn([&](const QString& question) {
        questions << question;
        return answer;
    });
    auto& remove = *m_dialog.findChild<QPushButton*>(QStringLiteral("DeleteButton"));
    const auto addresses = [this] { // "A B ..."
        QStringList left;
        for (const QString& entry : m_errors.entries())
            left << PrintErrorList::fieldsOf(entry).address;
        return left.join(u' ');
    };
    m_dialog.show();
    EXPECT_EQ(remove.text(), QStringLiteral("删除"));
    EXPECT_FALSE(remove.isEnabled());

    list().setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    list().setCurrentRow(3, QItemSelectionModel::Select);
    ASSERT_TRUE(remove.isEnabled());
    m_dialog.findChild<QPushButton*>(QStringLiteral("BitBtn3"))->click();
    ASSERT_NE(m_dialog.preview(), nullptr);
    ASSERT_TRUE(m_dialog.preview()->details().contains(QStringLiteral("B")));
    remove.click();
    EXPECT_EQ(questions, QStringList{QStringLiteral("删除选中的 2 张小票吗?")});
    EXPECT_EQ(addresses(), QStringLiteral("A B C D"));

    answer = true;
    remove.click();
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(addresses(), QStringLiteral("A C"));
    EXPECT_EQ(list().count(), 2);
    EXPECT_TRUE(m_dialog.preview()->page().isNull());
    EXPECT_FALSE(remove.isEnabled());

    m_errors.setInFlight(m_errors.records().first().id, true);
    list().setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    list().setCurrentRow(1, QItemSelectionModel::Select);
    remove.click();
    EXPECT_EQ(addresses(), QStringLiteral("A"));
    EXPECT_EQ(m_messages, QStringList{TForm4::notDeletedText(1)});
    select(0);
    reprintButton().click();
    EXPECT_EQ(m_messages.last(), QString::fromUtf16(TForm4::kInFlightText));
    list().clearSelection();
    printAllButton().click();
    EXPECT_EQ(m_messages.last(), TForm4::notReprintedText(1));
    EXPECT_EQ(addresses(), QStringLiteral("A"));
    EXPECT_TRUE(m_printed.isEmpty()) << "nothing printed by hand";
    m_dialog.hide();
}
