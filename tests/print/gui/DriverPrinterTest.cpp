#include "print/gui/DriverPrinter.h"

#include "base/Clock.h"
#include "base/MainLog.h"
#include "print/gui/PrinterResolution.h"
#include "print/gui/QtPrinterList.h"
#include "print/PageCanvas.h"
#include "support/CupsTestServer.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kReceipt = QStringLiteral("Receipt");
const QString kKitchen = QStringLiteral("Kitchen");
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
        static const bool queues =
            cups.addQueue(kReceipt) && cups.addQueue(kKitchen) && cups.setDefault(kReceipt);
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

// The page lands on the sheet one canvas pixel per printer dot, its corner at the corner of
// the printable area (the PPD's 288 dpi and its 1/4 inch by 1/2 inch margins).
TEST_F(DriverPrinterTest, PagePrintsPixelForDotAtThePrintableAreaCorner) {
    const int dpi = 288;          // the queue's PPD
    const QPoint origin(72, 144); // 18 and 36 points at 288 dpi
    EXPECT_EQ(printerResolution(kKitchen), dpi);

    const QByteArray pdf = printAndCollect(QStringLiteral("kItChEn"), kDrawing, kKitchen);
    ASSERT_TRUE(pdf.startsWith("%PDF")) << pdf.left(64).toStdString();
    EXPECT_EQ(pageCount(pdf), 1);
    EXPECT_EQ(m_printer.selectedPrinter(), kKitchen);
    EXPECT_TRUE(m_log.lines().isEmpty());

    PageCanvas expectedCanvas;
    ASSERT_GT(expectedCanvas.render(kDrawing, kDriverWidth, 10000).pageHeight, 0);
    const QImage expected = expectedCanvas.pageImage();
    QString problem;
    const QImage sheet = rasterise(pdf, dpi, problem);
    ASSERT_FALSE(sheet.isNull()) << problem.toStdString();
    // A4 (595 × 842 points) at 288 dpi: one sheet pixel is one printer dot.
    ASSERT_EQ(sheet.size(), QSize(2380, 3368));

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
