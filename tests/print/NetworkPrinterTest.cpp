#include "print/NetworkPrinter.h"

#include "base/Clock.h"
#include "base/MainLog.h"
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"
#include "PrintTestSupport.h"
#include "support/StatusPrinter.h"
#include "support/TcpSink.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kLocalhost = QStringLiteral("127.0.0.1");

using PrintTest::expectedStream;

class NetworkPrinterTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    ManualClock m_clock{QDateTime(QDate(2019, 10, 26), QTime(14, 30, 5))};
    MainLog m_log{m_dir.path(), m_clock};
    PageCanvas m_canvas;
    NetworkPrinter m_printer{m_canvas, m_log, {5000, 10'000}};
};

} // namespace

TEST_F(NetworkPrinterTest, DeliversExactlyThePrintImageStreamAndClosesTheConnection) {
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
        EXPECT_FALSE(m_printer.isConnected()) << "each job has a connection of its own";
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
                                         QStringLiteral(": 连接被拒绝 (Connection refused)")});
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
              QStringLiteral("127.0.0.1:%1: 页面有 2000000002 行，超过小票最多的 100000 行")
                  .arg(printer.port()));
    ASSERT_TRUE(printer.waitForEndedConnections(1));
    EXPECT_TRUE(printer.connections().at(0).isEmpty());
}

TEST_F(NetworkPrinterTest, EachJobEndsItsConnectionBeforeTheNextBegins) {
    TcpSink first;
    TcpSink second;
    const QString job1 = QStringLiteral("D_TEXT,20,0,One|100,12,30$");
    const QString job2 = QStringLiteral("D_TEXT,20,0,Two|100,12,30$");
    ASSERT_TRUE(m_printer.MyPrintImage(kLocalhost, job1, first.port(), 576, 10000));
    ASSERT_TRUE(first.waitForEndedConnections(1))
        << "the first printer's connection was not closed";
    ASSERT_TRUE(m_printer.MyPrintImage(kLocalhost, job2, second.port(), 576, 10000));
    ASSERT_TRUE(second.waitForEndedConnections(1));
    EXPECT_TRUE(first.connections().at(0) == expectedStream(job1, 576));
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
    EXPECT_TRUE(line.endsWith(QStringLiteral(" (小票只发出了一部分)"))) << line.toStdString();
}

namespace {

// A script whose page, 576 dots wide, is a stream of about `bytes` bytes (1,735 bytes a band of
// 24 rows): a vertical line down the page.
QString pageOfAbout(qsizetype bytes) {
    const qsizetype rows = (bytes - 56) / (3 * 576 + 7) * 24 - 12;
    return QStringLiteral("D_SX,10,0,%1|-1,4,-1$").arg(rows);
}

const QString kFailedSuffix = QStringLiteral(" (小票只发出了一部分)");

// Printers that fail as real ones do, each with a receive buffer of 4 KB (so that most of a page
// waits in this computer's buffers when it breaks off), and short time-outs.
class HostilePrinterTest : public NetworkPrinterTest {
protected:
    static constexpr int kSmallBuffer = 4096;
    NetworkPrinter m_quick{m_canvas, m_log, {5000, 1000, 300, 1000, 1000}};

    // One failed job: false, its one log line naming the printer and ending in the cause.
    void expectFailed(bool printed, const StatusPrinter& printer, const QString& cause = {}) {
        EXPECT_FALSE(printed);
        ASSERT_EQ(m_log.lineCount(), 1) << m_log.lines().join(u'\n').toStdString();
        const QString line = m_log.lines().at(0);
        EXPECT_TRUE(line.startsWith(QStringLiteral("127.0.0.1:%1: ").arg(printer.port())))
            << line.toStdString();
        EXPECT_TRUE(line.endsWith(cause.isEmpty() ? kFailedSuffix : cause)) << line.toStdString();
        EXPECT_FALSE(m_quick.isConnected());
    }
};

} // namespace

// A page counts as printed only when the printer's TCP acknowledged its last byte: printers that
// take part of a page and hang up, or stop reading, fail the job although every byte was handed
// to the system; one that reads everything prints it once, and the connection ends in order.
TEST_F(HostilePrinterTest, APageIsPrintedOnlyWhenThePrinterAcknowledgedEveryByte) {
    const struct {
        const char* name;
        qsizetype pageBytes;
        StatusPrinter::Behaviour behaviour;
        bool printed;
        StatusPrinter::End end;
    } cases[] = {
        {"takes 2,000 of 14 KB and hangs up",
         14'000,
         {.hangUpAfter = 2000, .receiveBufferBytes = kSmallBuffer},
         false,
         StatusPrinter::End::HungUp},
        {"takes 30,000 of 80 KB and hangs up",
         80'000,
         {.hangUpAfter = 30'000, .receiveBufferBytes = kSmallBuffer},
         false,
         StatusPrinter::End::HungUp},
        {"takes 100,000 of 290 KB and hangs up",
         290'000,
         {.hangUpAfter = 100'000, .receiveBufferBytes = kSmallBuffer},
         false,
         StatusPrinter::End::HungUp},
        {"stops reading after 2,000 bytes",
         80'000,
         {.stopReadingAfter = 2000, .receiveBufferBytes = kSmallBuffer},
         false,
         StatusPrinter::End::Open},
        {"reads everything",
         290'000,
         {.receiveBufferBytes = kSmallBuffer},
         true,
         StatusPrinter::End::Orderly},
        {"reads 60 KB a second",
         80'000,
         {.receiveBufferBytes = kSmallBuffer, .bytesPerSecond = 60'000},
         true,
         StatusPrinter::End::Orderly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.setText(QString());
        const QString script = pageOfAbout(c.pageBytes);
        const QByteArray expected = expectedStream(script, 576);
        EXPECT_NEAR(double(expected.size()), double(c.pageBytes), 2000.0);
        StatusPrinter printer(c.behaviour);
        const bool printed = m_quick.MyPrintImage(kLocalhost, script, printer.port(), 576, 10000);
        if (c.printed) {
            EXPECT_TRUE(printed);
            EXPECT_TRUE(m_log.lines().isEmpty()) << m_log.lines().join(u'\n').toStdString();
        } else {
            expectFailed(printed, printer);
        }
        // A printer that stopped reading never learns how the connection ended.
        if (c.end != StatusPrinter::End::Open) {
            EXPECT_EQ(printer.waitForEnd(), c.end);
        }
        if (c.printed) {
            EXPECT_TRUE(printer.received() == expected);
        }
        EXPECT_EQ(printer.connections(), 1);
    }
}

// A printer that never ends its side of the connection holds up no job: a job is done once its
// last byte was acknowledged, and its connection is left to end on its own. The close wait
// here is longer than the test's time-out, so a job that waited for it would fail.
TEST_F(HostilePrinterTest, APrinterThatNeverHangsUpHoldsUpNoJob) {
    NetworkPrinter patient{m_canvas, m_log, {5000, 1000, 300, 1000, 600'000}};
    StatusPrinter printer({.holdsUntilNextConnection = true});
    const QString script = pageOfAbout(14'000);
    const QByteArray expected = expectedStream(script, 576);
    for (int job = 1; job <= 2; ++job) {
        SCOPED_TRACE(job);
        ASSERT_TRUE(patient.MyPrintImage(kLocalhost, script, printer.port(), 576, 10000));
        // The system acknowledges a connection's bytes before the printer has accepted it.
        ASSERT_TRUE(printer.waitForConnections(job));
        ASSERT_TRUE(printer.waitForBytes(expected.size()));
        EXPECT_TRUE(printer.received() == expected);
    }
    EXPECT_EQ(printer.connections(), 2);
    EXPECT_TRUE(m_log.lines().isEmpty()) << m_log.lines().join(u'\n').toStdString();
}

// With PrinterStatus=1 the answers are read as the makers frame them, within the time allowed,
// and whatever else the printer sends is read too: a printer that answers late, or sends an
// automatic status block with its answers, still gets its whole page and an orderly end.
TEST_F(HostilePrinterTest, StatusAnswersAreFramedAndNothingThePrinterSendsIsLeftUnread) {
    const std::map<int, char> well = {{1, 0x12}, {2, 0x12}, {4, 0x12}};
    const std::map<int, char> paperOut = {{1, 0x1a}, {2, 0x32}, {4, 0x72}};
    const QByteArray blockAndXoff("\x10\x00\x00\x00\x13", 5);
    const struct {
        const char* name;
        StatusPrinter::Behaviour behaviour;
        const char* logLine; // after "127.0.0.1:<port>: "; empty: none
        bool printed;
    } cases[] = {
        {"slow, answering 400 ms late",
         {.answers = well,
          .answerDelayMs = 400,
          .receiveBufferBytes = kSmallBuffer,
          .bytesPerSecond = 60'000},
         "打印机没有及时回答状态查询，照常打印",
         true},
        {"a status block and XOFF first",
         {.answers = well, .beforeAnswers = blockAndXoff},
         "",
         true},
        {"a status block, then paper out",
         {.answers = paperOut, .beforeAnswers = blockAndXoff},
         "打印机缺纸",
         false},
        {"status blocks before and after the answers",
         {.answers = well, .greeting = blockAndXoff, .beforeAnswers = blockAndXoff.repeated(50)},
         "",
         true},
        {"00 for DLE EOT 1, no paper",
         {.answers = {{1, 0x00}, {2, 0x32}, {4, 0x72}}},
         "打印机缺纸",
         false},
        {"only DLE EOT 1 answered, off line", {.answers = {{1, 0x1a}}}, "打印机离线", false},
        {"waiting for on-line recovery",
         {.answers = {{1, 0x32}, {2, 0x12}, {4, 0x12}}},
         "打印机离线",
         false},
    };
    m_quick.setAskStatus(true);
    const QString script = pageOfAbout(118'000);
    const QByteArray page = expectedStream(script, 576);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.setText(QString());
        StatusPrinter printer(c.behaviour);
        const bool printed = m_quick.MyPrintImage(kLocalhost, script, printer.port(), 576, 10000);
        EXPECT_EQ(printed, c.printed);
        const QString prefix = QStringLiteral("127.0.0.1:%1: ").arg(printer.port());
        EXPECT_EQ(m_log.lines(), *c.logLine == '\0'
                                     ? QStringList()
                                     : QStringList{prefix + QString::fromUtf8(c.logLine)});
        EXPECT_EQ(printer.waitForEnd(), StatusPrinter::End::Orderly);
        EXPECT_TRUE(printer.received() ==
                    PrinterStatus::request() + (c.printed ? page : QByteArray()))
            << printer.received().size() << " bytes received";
    }
}

TEST_F(NetworkPrinterTest, PrintsToAPrinterAtAnIpv6Address) {
    StatusPrinter printer(StatusPrinter::Behaviour{.ipv6 = true});
    if (!printer.listening())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    const QString script = QStringLiteral("D_TEXT,20,0,IPv6|100,12,30$");
    for (const QString& host : {QStringLiteral("::1"), QStringLiteral("[::1]")}) {
        SCOPED_TRACE(host.toStdString());
        EXPECT_TRUE(m_printer.MyPrintImage(host, script, printer.port(), 576, 10000));
        EXPECT_EQ(printer.waitForEnd(), StatusPrinter::End::Orderly);
        EXPECT_TRUE(printer.received() == expectedStream(script, 576));
    }
    EXPECT_TRUE(m_log.lines().isEmpty()) << m_log.lines().join(u'\n').toStdString();
}
