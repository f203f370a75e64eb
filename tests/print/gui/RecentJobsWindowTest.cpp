// The window "最近的小票": its rows, the selected receipt's page and "再次打印" against a local
// printer.

#include "print/gui/RecentJobsWindow.h"
#include "base/Clock.h"
#include "base/MainLog.h"
#include "print/gui/PrintJobPreview.h"
#include "print/NetworkPrinter.h"
#include "print/PageCanvas.h"
#include "support/TcpSink.h"

#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The %1 takes the receipt number, so entry(7, port) prints "No.7" and each job can be told apart
// by its row text. The last command carries the same 576 that entry() passes as the job's width.
const QString kScript =
    QStringLiteral("D_TEXT,20,0,欢迎光临 No.%1|-1,12,40$D_TEXT,20,0,宫保鸡丁 x1  28.00|-1,12,40$"
                   "D_HX,0,576|-1,2,4$");

// Each test drives a real window, job list and printer. The window's reprint callback is print(),
// so a successful copy goes through m_jobs and comes back to the window as a new row, while a
// failed one leaves the list alone. The members are built in declaration order and destroyed in
// reverse: m_window comes last because it uses m_jobs and, through print(), m_printer.
class RecentJobsWindowTest : public ::testing::Test {
protected:
    [[nodiscard]] QString entry(int number, quint16 port) const {
        return PrintErrorList::makeEntry(QStringLiteral("127.0.0.1"), kScript.arg(number), port,
                                         576);
    }
    // Prints as the module does: the job is recent once the printer has it.
    bool print(const QString& entry) {
        const PrintJobFields job = PrintErrorList::fieldsOf(entry);
        const bool printed =
            m_printer.MyPrintImage(job.address, job.script, job.port, job.width, 10000);
        if (printed)
            m_jobs.add(entry);
        return printed;
    }
    QPushButton& printButton() {
        return *m_window.findChild<QPushButton*>(QStringLiteral("PrintAgain"));
    }
    // ClearAndSelect makes the row both current and the only one selected.
    void select(int row) {
        m_window.list().setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    }

    QTemporaryDir m_dir;
    // Time moves only when a test advances it, so the print time shown in the preview can be
    // compared as exact text.
    ManualClock m_clock{QDateTime(QDate(2026, 12, 21), QTime(12, 30, 5))};
    MainLog m_log{m_dir.path(), m_clock};
    PageCanvas m_canvas;
    NetworkPrinter m_printer{m_canvas, m_log, {5000, 10'000}};
    RecentJobs m_jobs{m_dir.path() + u'/', m_clock};
    RecentJobsWindow m_window{m_jobs, [this](const QString& e) { return print(e); }};
};

} // namespace

TEST_F(RecentJobsWindowTest, ListsTheJobsNewestFirstAndFitsASmallScreen) {
    // The jobs go straight into m_jobs, with no printing. They are one second apart, from 12:30:05
    // for No.1 to 12:33:24 for No.200.
    for (int n = 1; n <= 200; ++n) {
        m_jobs.add(entry(n, 9100));
        m_clock.advanceMs(1000);
    }
    ASSERT_EQ(m_window.list().count(), 200);
    // jobs() ends with the newest job while the window starts with it, so row 0 matches last().
    EXPECT_EQ(m_window.list().item(0)->text(), PrintErrorList::rowText(m_jobs.jobs().last()));
    EXPECT_TRUE(m_window.list().item(0)->text().contains(QStringLiteral("127.0.0.1:9100")));
    EXPECT_TRUE(m_window.list().item(0)->text().contains(QStringLiteral("欢迎光临 No.200")))
        << m_window.list().item(0)->text().toStdString();
    EXPECT_FALSE(printButton().isEnabled());
    EXPECT_LE(m_window.frameGeometry().width(), 1024);
    EXPECT_LE(m_window.frameGeometry().height(), 768 - 40);
}

TEST_F(RecentJobsWindowTest, TheSelectedJobShowsAsItPrintedAndPrintsAgainByteForByte) {
    TcpSink printer;
    ASSERT_TRUE(print(entry(7, printer.port())));
    // The first job's bytes must be complete before they serve as the reference for the copy.
    ASSERT_TRUE(printer.waitForEndedConnections(1));
    m_window.show();
    ASSERT_EQ(m_window.list().count(), 1);
    EXPECT_TRUE(m_window.preview().page().isNull());
    select(0);
    EXPECT_TRUE(printButton().isEnabled());
    EXPECT_FALSE(m_window.preview().page().isNull());
    EXPECT_EQ(m_window.preview().page().width(), 576);
    EXPECT_TRUE(
        m_window.preview().details().contains(QStringLiteral("打印时间 : 2026/12/21 12:30:05")))
        << m_window.preview().details().toStdString();

    printButton().click();
    ASSERT_TRUE(printer.waitForEndedConnections(2));
    // Without this, two empty transmissions would compare as equal.
    EXPECT_FALSE(printer.connections().at(0).isEmpty());
    EXPECT_EQ(printer.connections().at(1), printer.connections().at(0));
    // The copy is the newest recent job; the row printed stays selected.
    ASSERT_EQ(m_window.list().count(), 2);
    // The copy goes in at row 0 and pushes the selected job from row 0 to row 1.
    EXPECT_EQ(m_window.list().currentRow(), 1);
    EXPECT_TRUE(m_window.status().startsWith(QStringLiteral("已再次打印")))
        << m_window.status().toStdString();
    m_window.hide();
}

TEST_F(RecentJobsWindowTest, ACopyThatFailsSaysSoAndAddsNoRow) {
    const RefusedPort refusedPort;
    const quint16 refused = refusedPort.port();
    // Added directly, because print() records a job only after it has printed.
    m_jobs.add(entry(3, refused)); // it printed then; the printer is gone now
    select(0);
    printButton().click();
    EXPECT_EQ(m_window.list().count(), 1);
    EXPECT_TRUE(m_window.status().startsWith(QStringLiteral("再次打印失败")))
        << m_window.status().toStdString();
}
