#include "print/NetworkPrinter.h"

#include "base/Clock.h"
#include "base/MainLog.h"
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"
#include "support/TcpSink.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kLocalhost = QStringLiteral("127.0.0.1");

// The stream PrintImage gives for `script` rendered `width` dots wide on a canvas of its own.
QByteArray expectedStream(const QString& script, int width) {
    PageCanvas canvas;
    const RenderResult page = canvas.render(script, width, 10000);
    ByteArraySink sink;
    if (page.pageHeight > 0) {
        EXPECT_TRUE(PrintImage(canvas, sink));
    }
    return sink.bytes;
}

class NetworkPrinterTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    ManualClock m_clock{QDateTime(QDate(2019, 10, 26), QTime(14, 30, 5))};
    MainLog m_log{m_dir.path(), m_clock};
    PageCanvas m_canvas;
    NetworkPrinter m_printer{m_canvas, m_log, {5000, 10'000}};
};

} // namespace

TEST_F(NetworkPrinterTest, DeliversExactlyThePrintImageStreamAndKeepsTheConnection) {
    struct Case {
        QString script;
        int width;
    };
    const Case cases[] = {
        {QStringLiteral("D_TEXT,20,0,Hello|100,12,30$"), 576},
        {QStringLiteral("D_HX,0,576|-1,2,-1$D_YQ,100,100,30|-1,2,-1$D_EWM,300,0,123|0,120,-1$"),
         800},
        {QStringLiteral("D_FK,0,0,799,47|-1,1,-1$"), 800}, // a multiple of 24 rows
        // About 72 KB: the page goes out in several pieces, the last one short.
        {QStringLiteral("D_FK,0,0,575,999|-1,1,-1$D_TEXT,20,500,Hello|-1,12,30$"), 576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        TcpSink printer;
        EXPECT_TRUE(m_printer.MyPrintImage(kLocalhost, c.script, printer.port(), c.width, 10000));
        EXPECT_TRUE(m_printer.isConnected());
        EXPECT_EQ(printer.endedConnections(), 0) << "the connection stays open until the next job";
        m_printer.closeConnection();
        ASSERT_TRUE(printer.waitForEndedConnections(1));
        const QByteArray expected = expectedStream(c.script, c.width);
        EXPECT_GT(expected.size(), 0);
        EXPECT_TRUE(printer.connections().at(0) == expected);
    }
    EXPECT_TRUE(m_log.lines().isEmpty());
}

TEST_F(NetworkPrinterTest, PortIsTakenAsItsLowSixteenBits) {
    TcpSink printer;
    EXPECT_TRUE(m_printer.MyPrintImage(kLocalhost, QStringLiteral("D_HX,0,100|0,2,-1$"),
                                       65536 + printer.port(), 200, 10000));
    m_printer.closeConnection();
    ASSERT_TRUE(printer.waitForEndedConnections(1));
    EXPECT_EQ(printer.connections().size(), 1);
}

TEST_F(NetworkPrinterTest, UnreachablePrinterGivesFalseAndOneLogLine) {
    const RefusedPort nobody;
    const std::uint16_t refused = nobody.port();
    const QString script = QStringLiteral("D_TEXT,20,0,Hello|100,12,30$");
    EXPECT_FALSE(m_printer.MyPrintImage(kLocalhost, script, refused, 576, 10000));
    EXPECT_FALSE(m_printer.isConnected());
    EXPECT_EQ(m_log.lines(), QStringList{kLocalhost + u':' + QString::number(refused) +
                                         QStringLiteral(": Connection refused")});
    EXPECT_EQ(m_canvas.pageHeight(), 0) << "nothing is rendered for a printer that is not there";

    EXPECT_FALSE(m_printer.MyPrintImage(QString(), script, 9100, 576, 10000));
    EXPECT_EQ(m_log.lineCount(), 2);
}

TEST_F(NetworkPrinterTest, ScriptThatDoesNotRenderSendsNothingAndCountsAsDone) {
    TcpSink printer;
    EXPECT_TRUE(m_printer.MyPrintImage(kLocalhost, QStringLiteral("D_HX,x,576|-1,2,-1$"),
                                       printer.port(), 576, 10000));
    EXPECT_EQ(m_log.lineCount(), 1);
    EXPECT_TRUE(m_log.lines().at(0).startsWith(QStringLiteral("D_HX,x,576|-1,2,-1:")))
        << m_log.lines().at(0).toStdString();
    EXPECT_TRUE(m_printer.isConnected());
    m_printer.closeConnection();
    ASSERT_TRUE(printer.waitForEndedConnections(1));
    EXPECT_TRUE(printer.connections().at(0).isEmpty());
}

TEST_F(NetworkPrinterTest, CanvasThatCannotBeMadeFailsTheJob) {
    TcpSink printer;
    EXPECT_FALSE(m_printer.MyPrintImage(kLocalhost, QStringLiteral("D_HX,0,100|0,2,-1$"),
                                        printer.port(), -5, 10000));
    EXPECT_EQ(m_log.lineCount(), 1);
}

TEST_F(NetworkPrinterTest, AnAbsurdlyTallPageFailsWithoutFeedingPaper) {
    TcpSink printer;
    EXPECT_FALSE(m_printer.MyPrintImage(kLocalhost, QStringLiteral("D_HX,0,100|2000000000,2,-1$"),
                                        printer.port(), 576, 10000));
    ASSERT_EQ(m_log.lineCount(), 1);
    EXPECT_EQ(m_log.lines().at(0),
              QStringLiteral("127.0.0.1:%1: a page of 2000000002 rows is taller than the 100000 a "
                             "receipt can have")
                  .arg(printer.port()));
    m_printer.closeConnection();
    ASSERT_TRUE(printer.waitForEndedConnections(1));
    EXPECT_TRUE(printer.connections().at(0).isEmpty());
}

TEST_F(NetworkPrinterTest, NextJobClosesTheConnectionToTheFirstPrinter) {
    TcpSink first;
    TcpSink second;
    const QString job1 = QStringLiteral("D_TEXT,20,0,One|100,12,30$");
    const QString job2 = QStringLiteral("D_TEXT,20,0,Two|100,12,30$");
    ASSERT_TRUE(m_printer.MyPrintImage(kLocalhost, job1, first.port(), 576, 10000));
    ASSERT_TRUE(m_printer.MyPrintImage(kLocalhost, job2, second.port(), 576, 10000));
    ASSERT_TRUE(first.waitForEndedConnections(1))
        << "the first printer's connection was not closed";
    EXPECT_EQ(second.endedConnections(), 0);
    EXPECT_TRUE(first.connections().at(0) == expectedStream(job1, 576));
    m_printer.closeConnection();
    ASSERT_TRUE(second.waitForEndedConnections(1));
    EXPECT_TRUE(second.connections().at(0) == expectedStream(job2, 576));
}

// A printer that goes away in the middle of a page: the receipt did not print, so the job is
// reported as failed (and goes to the print-error list) instead of counting as printed.
TEST_F(NetworkPrinterTest, PrinterThatClosesMidJobFailsTheJob) {
    TcpSink printer(4096);
    // About 12 MB of raster, far more than the socket buffers hold.
    const QString tallPage = QStringLiteral("D_HX,0,10|12000,2,-1$");
    EXPECT_FALSE(m_printer.MyPrintImage(kLocalhost, tallPage, printer.port(), 8000, 10000));
    EXPECT_FALSE(m_printer.isConnected());
    ASSERT_EQ(m_log.lineCount(), 1);
    const QString line = m_log.lines().at(0);
    EXPECT_TRUE(
        line.startsWith(kLocalhost + u':' + QString::number(printer.port()) + QStringLiteral(": ")))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" (the page was sent only in part)")))
        << line.toStdString();
}
