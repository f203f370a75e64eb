#include "print/gui/DriverPrinter.h"

#include "base/Clock.h"
#include "base/MainLog.h"
#include "print/EscPosWriter.h"
#include "print/gui/CupsQueue.h"
#include "print/gui/QtPrinterList.h"
#include "print/PageCanvas.h"
#include "print/PrintModule.h"
#include "print/PrintUi.h"
#include "support/CupsTestServer.h"
#include "support/ModuleFixture.h"
#include "support/TcpSink.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kReceipt = QStringLiteral("Receipt");
const QString kKitchen = QStringLiteral("Kitchen");
const QString kLetter = QStringLiteral("Letter"); // a driver queue whose paper is Letter
constexpr int kDriverWidth = 10000;

// Boxes, lines, a circle and a QR code: black and white only, so every pixel must match.
const QString kDrawing =
    QStringLiteral("D_FK,10,10,300,120|-1,3,-1$D_HX,0,400|130,2,-1$D_XX,20,140,200,230|-1,1,-1$"
                   "D_YQ,300,190,40|-1,2,-1$D_EWM,420,10,123|0,100,-1$");

bool isDark(QRgb pixel) {
    return qGray(pixel) < 128;
}

// The job's PDF as a grey image of the whole sheet at `dpi`. pdftocairo (poppler-utils) draws
// an image that maps 1:1 onto the output exactly; pdftoppm resamples it and blends rows.
QImage rasterise(const QByteArray& pdf, int dpi, QString& problem) {
    QTemporaryDir dir;
    const QString pdfPath = dir.filePath(QStringLiteral("job.pdf"));
    QFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
        problem = QStringLiteral("cannot write ") + pdfPath;
        return {};
    }
    file.close();
    QProcess pdftocairo;
    pdftocairo.setProcessChannelMode(QProcess::MergedChannels);
    pdftocairo.start(QStringLiteral("pdftocairo"),
                     {QStringLiteral("-png"), QStringLiteral("-gray"), QStringLiteral("-r"),
                      QString::number(dpi), QStringLiteral("-singlefile"), pdfPath,
                      dir.filePath(QStringLiteral("page"))});
    if (!pdftocairo.waitForFinished(60'000) || pdftocairo.exitCode() != 0) {
        problem =
            QStringLiteral("pdftocairo failed: ") + QString::fromLocal8Bit(pdftocairo.readAll());
        return {};
    }
    return QImage(dir.filePath(QStringLiteral("page.png")));
}

int pageCount(const QByteArray& pdf) {
    // Qt writes one "/Type /Page" object per page besides the "/Type /Pages" tree.
    return static_cast<int>(pdf.count("/Type /Page\n") + pdf.count("/Type /Page ") +
                            pdf.count("/Type /Page/"));
}

class DriverPrinterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CupsTestServer& cups = CupsTestServer::instance();
        if (!cups.running())
            return;
        static const bool queues = cups.addQueue(kReceipt) && cups.addQueue(kKitchen) &&
                                   cups.addQueue(kLetter, QStringLiteral("Letter")) &&
                                   cups.setDefault(kReceipt);
        s_queuesReady = queues;
    }

    void SetUp() override {
        CupsTestServer& cups = CupsTestServer::instance();
        if (!cups.running())
            GTEST_SKIP() << "no private CUPS scheduler: " << cups.problem().toStdString();
        ASSERT_TRUE(s_queuesReady) << "the test queues could not be made";
        ASSERT_TRUE(cups.waitUntilIdle());
        (void)cups.takeOutput(kReceipt);
        (void)cups.takeOutput(kKitchen);
        (void)cups.takeOutput(kLetter);
    }

    // Prints and waits for the job to land; returns the queue's output.
    QByteArray printAndCollect(const QString& prnName, const QString& info,
                               const QString& expectedQueue) {
        CupsTestServer& cups = CupsTestServer::instance();
        const int before = cups.completedJobs(expectedQueue);
        m_printer.MyPrint(m_canvas, prnName, info, kDriverWidth);
        EXPECT_TRUE(cups.waitUntilIdle());
        EXPECT_EQ(cups.completedJobs(expectedQueue), before + 1)
            << "the job did not go to " << expectedQueue.toStdString();
        return cups.takeOutput(expectedQueue);
    }

    static inline bool s_queuesReady = false;
    QTemporaryDir m_dir;
    ManualClock m_clock{QDateTime(QDate(2019, 10, 26), QTime(14, 30, 5))};
    MainLog m_log{m_dir.path(), m_clock};
    PageCanvas m_canvas;
    QtPrinterList m_printers;
    DriverPrinter m_printer{m_log, m_printers};
};

} // namespace

TEST_F(DriverPrinterTest, PrinterListComesFromTheSystem) {
    const QStringList names = m_printers.names();
    EXPECT_TRUE(names.contains(kReceipt)) << names.join(u',').toStdString();
    EXPECT_TRUE(names.contains(kKitchen));
    EXPECT_EQ(m_printers.defaultName(), kReceipt);
}

// The page lands on the queue's own paper one canvas pixel per printer dot, its corner at the
// corner of the printable area (the PPD's 288 dpi and its 1/4 inch by 1/2 inch margins).
TEST_F(DriverPrinterTest, PagePrintsPixelForDotOnTheQueuesPaperAtThePrintableAreaCorner) {
    const int dpi = 288;          // the queue's PPD
    const QPoint origin(72, 144); // 18 and 36 points at 288 dpi
    struct Case {
        QString prnName;
        QString queue;
        QSize sheet; // the paper at 288 dpi: one sheet pixel is one printer dot
    };
    const Case cases[] = {
        {QStringLiteral("kItChEn"), kKitchen, QSize(2380, 3368)}, // A4, 595 × 842 points
        {kLetter, kLetter, QSize(2448, 3168)},                    // Letter, 612 × 792 points
    };
    PageCanvas expectedCanvas;
    ASSERT_GT(expectedCanvas.render(kDrawing, kDriverWidth, 10000).pageHeight, 0);
    const QImage expected = expectedCanvas.pageImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue.toStdString());
        QString problem;
        const std::optional<CupsQueueInfo> info = cupsQueueInfo(c.queue, problem);
        ASSERT_TRUE(info) << problem.toStdString();
        EXPECT_EQ(info->dpi, dpi);
        EXPECT_FALSE(info->raw);

        const QByteArray pdf = printAndCollect(c.prnName, kDrawing, c.queue);
        ASSERT_TRUE(pdf.startsWith("%PDF")) << pdf.left(64).toStdString();
        EXPECT_EQ(pageCount(pdf), 1);
        EXPECT_EQ(m_printer.selectedPrinter(), c.queue);
        EXPECT_TRUE(m_log.lines().isEmpty());

        const QImage sheet = rasterise(pdf, dpi, problem);
        ASSERT_FALSE(sheet.isNull()) << problem.toStdString();
        ASSERT_EQ(sheet.size(), c.sheet);
        int dark = 0;
        int mismatches = 0;
        int strays = 0;
        for (int y = 0; y < sheet.height(); ++y) {
            for (int x = 0; x < sheet.width(); ++x) {
                const bool printed = isDark(sheet.pixel(x, y));
                const QPoint canvasPoint = QPoint(x, y) - origin;
                if (!QRect(QPoint(), expected.size()).contains(canvasPoint)) {
                    strays += printed;
                    continue;
                }
                const bool wanted = isDark(expected.pixel(canvasPoint));
                dark += wanted;
                mismatches += printed != wanted;
            }
        }
        EXPECT_GT(dark, 5000);
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(strays, 0);
    }
}

TEST_F(DriverPrinterTest, NamesSelectCaseInsensitivelyUnknownGivesDefaultEmptyKeeps) {
    const QString script = QStringLiteral("D_HX,0,400|0,2,-1$");
    struct Step {
        QString prnName;
        QString queue;
    };
    const Step steps[] = {
        {QStringLiteral("KITCHEN"), kKitchen},
        {QString(), kKitchen}, // an empty name keeps the selection
        {QStringLiteral("NoSuchPrinter"), kReceipt},
        {QString(), kReceipt},
        {QStringLiteral("receipt"), kReceipt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.prnName.toStdString());
        const QByteArray pdf = printAndCollect(step.prnName, script, step.queue);
        EXPECT_TRUE(pdf.startsWith("%PDF"));
    }
}

TEST_F(DriverPrinterTest, FailingScriptLogsItsLineAndStillSendsAnEmptyPage) {
    const QString script = QStringLiteral("D_HX,x,400|0,2,-1$");
    const QByteArray pdf = printAndCollect(kKitchen, script, kKitchen);
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_EQ(pageCount(pdf), 1);
    ASSERT_EQ(m_log.lineCount(), 1);
    EXPECT_TRUE(m_log.lines().at(0).startsWith(QStringLiteral("D_HX,x,400|0,2,-1:")));

    QString problem;
    const QImage sheet = rasterise(pdf, 75, problem);
    ASSERT_FALSE(sheet.isNull()) << problem.toStdString();
    int printed = 0;
    for (int y = 0; y < sheet.height(); ++y) {
        for (int x = 0; x < sheet.width(); ++x)
            printed += isDark(sheet.pixel(x, y));
    }
    EXPECT_EQ(printed, 0);
}

TEST_F(DriverPrinterTest, CanvasThatCannotBeMadeIsRaisedAfterTheJobEnded) {
    CupsTestServer& cups = CupsTestServer::instance();
    const int before = cups.completedJobs(kKitchen);
    try {
        m_printer.MyPrint(m_canvas, kKitchen, QStringLiteral("D_HX,0,400|0,2,-1$"), -1);
        FAIL() << "no PrintError";
    } catch (const PrintError& error) {
        EXPECT_FALSE(error.message().isEmpty());
        EXPECT_EQ(QString::fromStdString(error.what()), error.message());
    }
    // The begun job was ended (an empty page), so the printer is free for the next one.
    ASSERT_TRUE(cups.waitUntilIdle());
    EXPECT_EQ(cups.completedJobs(kKitchen), before + 1);
    EXPECT_TRUE(printAndCollect(kKitchen, QStringLiteral("D_HX,0,400|0,2,-1$"), kKitchen)
                    .startsWith("%PDF"));
}

// A raw queue (no driver, as an ESC/POS printer is attached to CUPS) passes the job's bytes to
// its device unchanged: the printer behind it gets exactly the ESC/POS stream network printing
// makes, as wide as the queue's roll prints, not the 10000 pixels of the canvas.
TEST_F(DriverPrinterTest, RawQueueGetsTheEscPosStreamOfThePageAsWideAsItsRoll) {
    CupsTestServer& cups = CupsTestServer::instance();
    struct Case {
        QString queue;
        QString media; // the queue's default paper, none when empty
        int width;
    };
    const Case cases[] = {
        {QStringLiteral("Escpos80"), QString(), 576},                                // 72 mm
        {QStringLiteral("Escpos58"), QStringLiteral("om_roll-58mm_58x3276mm"), 384}, // 48 mm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue.toStdString());
        TcpSink printer;
        ASSERT_TRUE(cups.addRawQueue(
            c.queue, QStringLiteral("socket://127.0.0.1:%1").arg(printer.port()), c.media));
        QString problem;
        const std::optional<CupsQueueInfo> info = cupsQueueInfo(c.queue, problem);
        ASSERT_TRUE(info) << problem.toStdString();
        EXPECT_TRUE(info->raw);

        m_printer.MyPrint(m_canvas, c.queue, kDrawing, kDriverWidth);
        ASSERT_TRUE(printer.waitForEndedConnections(1, 60'000));
        ASSERT_TRUE(cups.waitUntilIdle());
        EXPECT_EQ(cups.completedJobs(c.queue), 1);

        PageCanvas page;
        const RenderResult rendered = page.render(kDrawing, c.width, 10000);
        ASSERT_GT(rendered.pageHeight, 0);
        ByteArraySink stream;
        ASSERT_TRUE(PrintImage(page, stream));
        ASSERT_EQ(stream.bytes.size(), escPosStreamLength(c.width, rendered.pageHeight));
        const QList<QByteArray> received = printer.connections();
        ASSERT_FALSE(received.isEmpty());
        EXPECT_EQ(received.last().size(), stream.bytes.size());
        EXPECT_TRUE(received.last() == stream.bytes) << "the stream was changed on its way";
    }
}

// An empty page is no ESC/POS stream at all, and CUPS takes no empty document: nothing is sent.
TEST_F(DriverPrinterTest, RawQueueIsSentNothingForAnEmptyPage) {
    CupsTestServer& cups = CupsTestServer::instance();
    TcpSink printer;
    const QString queue = QStringLiteral("Escpos");
    ASSERT_TRUE(
        cups.addRawQueue(queue, QStringLiteral("socket://127.0.0.1:%1").arg(printer.port())));
    m_printer.MyPrint(m_canvas, queue, QStringLiteral("D_HX,x,400|0,2,-1$"), kDriverWidth);
    ASSERT_EQ(m_log.lineCount(), 1);
    EXPECT_TRUE(m_log.lines().at(0).startsWith(QStringLiteral("D_HX,x,400|0,2,-1:")));
    EXPECT_EQ(cups.jobCount(queue, QStringLiteral("all")), 0);
    EXPECT_TRUE(printer.connections().isEmpty());
}

// A job CUPS does not accept at its end (here: a document without a byte) is cancelled, not
// left held in the queue, never to print.
TEST_F(DriverPrinterTest, JobThatCupsDoesNotFinishIsCancelled) {
    CupsTestServer& cups = CupsTestServer::instance();
    {
        CupsJob job(kKitchen);
        ASSERT_TRUE(job.begin(CupsJob::Format::Raw)) << job.error().toStdString();
        EXPECT_FALSE(job.finish());
        EXPECT_FALSE(job.error().isEmpty());
    }
    EXPECT_EQ(cups.jobCount(kKitchen, QStringLiteral("all")), 1);
    EXPECT_EQ(cups.jobCount(kKitchen, QStringLiteral("not-completed")), 0);
}

namespace {

class NoPrintUi final : public PrintUi {
public:
    void restoreFromTray() override {}
    bool askReprint() override { return false; }
    void showPrintErrorList() override {}
};

// Command 3 as the IM server sends it, carried out by the print module on the real driver
// printing.
class DriverPrintCommandTest : public ModuleFixture {
protected:
    // The scheduler is up before the module asks for the printer list.
    static void SetUpTestSuite() { (void)CupsTestServer::instance(); }

    void SetUp() override {
        CupsTestServer& cups = CupsTestServer::instance();
        if (!cups.running())
            GTEST_SKIP() << "no private CUPS scheduler: " << cups.problem().toStdString();
        m_client.open(QStringLiteral("im.example"), 9101);
        m_client.accept();
        m_services.log().setText(QString());
    }

    QtPrinterList m_printers;
    DriverPrinter m_driver{m_services.log(), m_printers};
    NoPrintUi m_ui;
    PrintModule m_module{m_services, m_ui, m_printers, m_driver};
};

} // namespace

// A queue that refuses jobs loses no receipt without a word: the job fails with CUPS's own
// message, command 3 logs it, and no half-made job stays behind in the queue.
TEST_F(DriverPrintCommandTest, QueueThatRejectsJobsIsLoggedWithCupsMessage) {
    CupsTestServer& cups = CupsTestServer::instance();
    TcpSink printer;
    struct Case {
        QString queue;
        bool raw;
    };
    const Case cases[] = {{QStringLiteral("Closed"), false}, {QStringLiteral("ClosedRaw"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue.toStdString());
        ASSERT_TRUE(c.raw
                        ? cups.addRawQueue(
                              c.queue, QStringLiteral("socket://127.0.0.1:%1").arg(printer.port()))
                        : cups.addQueue(c.queue));
        ASSERT_TRUE(cups.rejectJobs(c.queue));
        m_services.log().setText(QString());

        m_client.receive(QStringLiteral("SRV<p><c>3<c>%1<c>%2").arg(c.queue, kDrawing));
        const QStringList lines = log();
        const qsizetype at = lines.indexOf(QStringLiteral("出现打印错误 : "));
        ASSERT_GE(at, 0) << lines.join(u'\n').toStdString();
        ASSERT_LT(at + 1, lines.size());
        EXPECT_TRUE(lines.at(at + 1).startsWith(c.queue + QStringLiteral(": ")))
            << lines.at(at + 1).toStdString();
        EXPECT_TRUE(lines.at(at + 1).contains(QStringLiteral("is not accepting jobs")))
            << lines.at(at + 1).toStdString();
        EXPECT_EQ(cups.jobCount(c.queue, QStringLiteral("all")), 0);
    }
    EXPECT_TRUE(printer.connections().isEmpty());
}
