#include "print/PageCanvas.h"
#include "print/Code128.h"
#include "print/PageFonts.h"
#include "print/QrSymbol.h"
#include "PrintTestSupport.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

using PrintTest::darkBounds;
using PrintTest::isDark;

namespace {

// Renders `script` on a canvas `width` wide and paints its first `rows` rows.
QImage paint(const QString& script, int width, int rows) {
    PageCanvas canvas;
    const RenderResult result = canvas.render(script, width, 10000);
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    return PrintTest::paintedRows(canvas, rows);
}

TEST(PageGeometry, BoxHidesTheLineInside) {
    const QImage page =
        paint(QStringLiteral("D_HX,0,200|50,1,-1$D_FK,20,30,120,70|-1,1,-1$"), 200, 100);
    EXPECT_TRUE(isDark(page.pixel(10, 50)));  // the line left of the box
    EXPECT_TRUE(isDark(page.pixel(20, 50)));  // the box's left side
    EXPECT_FALSE(isDark(page.pixel(70, 50))); // inside: filled white over the line
    EXPECT_TRUE(isDark(page.pixel(120, 50))); // the right side
    EXPECT_TRUE(isDark(page.pixel(150, 50))); // the line goes on right of the box
    EXPECT_EQ(darkBounds(page), QRect(0, 30, 200, 41));
}

TEST(PageGeometry, CircleBoundingBox) {
    // Width 1: the path runs through pixel centres, 2r + 1 pixels across.
    const QImage thin = paint(QStringLiteral("D_YQ,100,100,30|-1,1,-1$"), 200, 200);
    EXPECT_EQ(darkBounds(thin), QRect(QPoint(70, 70), QPoint(130, 130)));
    EXPECT_FALSE(isDark(thin.pixel(100, 100)));
    // Width 4: centred between pixels, the pen's half width outside the radius.
    const QImage wide = paint(QStringLiteral("D_YQ,100,100,30|-1,4,-1$"), 200, 200);
    EXPECT_EQ(darkBounds(wide), QRect(QPoint(68, 68), QPoint(131, 131)));
    EXPECT_FALSE(isDark(wide.pixel(100, 100)));
    // The inside is filled white over what lay beneath.
    const QImage filled =
        paint(QStringLiteral("D_HX,0,200|100,9,-1$D_YQ,100,100,30|-1,1,-1$"), 200, 200);
    EXPECT_FALSE(isDark(filled.pixel(100, 100)));
    EXPECT_TRUE(isDark(filled.pixel(60, 100)));
}

TEST(PageGeometry, LinesHaveRoundEndCaps) {
    const QImage page = paint(QStringLiteral("D_HX,50,150|20,5,-1"), 200, 40);
    EXPECT_EQ(darkBounds(page), QRect(QPoint(48, 18), QPoint(152, 22))); // 5 rows, caps of 2.5
    EXPECT_TRUE(isDark(page.pixel(48, 20)));
    EXPECT_FALSE(isDark(page.pixel(48, 18))); // the cap is round: its corner stays white
    EXPECT_TRUE(isDark(page.pixel(49, 18)));
    EXPECT_FALSE(isDark(page.pixel(152, 22)));
    // A vertical line of width 1 covers its end pixels.
    const QImage vertical = paint(QStringLiteral("D_SX,10,5,25|-1,1,-1"), 40, 40);
    EXPECT_EQ(darkBounds(vertical), QRect(QPoint(10, 5), QPoint(10, 25)));
}

TEST(PageGeometry, TextCellIsWhiteBehindTheGlyphs) {
    const QImage page =
        paint(QStringLiteral("D_HX,0,200|40,40,-1$D_TEXT,10,0,Ab中|30,12,-1"), 200, 80);
    const QFontMetrics metrics(PageFonts::pageFont(16)); // 12 points at 96 pixels per inch
    const QRect cell(10, 30, metrics.horizontalAdvance(QStringLiteral("Ab中")), metrics.height());
    int white = 0, dark = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            (isDark(page.pixel(x, y)) ? dark : white) += 1;
    EXPECT_GT(dark, 20);
    EXPECT_GT(white, dark);
    EXPECT_TRUE(isDark(page.pixel(cell.left() - 1, 35)));
    EXPECT_TRUE(isDark(page.pixel(cell.right() + 2, 35)));
    EXPECT_TRUE(isDark(page.pixel(5, cell.top() - 1)));
}

TEST(PageGeometry, TextSizeMinusOneIsNinePoints) {
    EXPECT_EQ(paint(QStringLiteral("D_TEXT,20,0,Total 12|10,-1,30"), 200, 40),
              paint(QStringLiteral("D_TEXT,20,0,Total 12|10,9,30"), 200, 40));
    EXPECT_NE(paint(QStringLiteral("D_TEXT,20,0,Total 12|10,-1,30"), 200, 40),
              paint(QStringLiteral("D_TEXT,20,0,Total 12|10,12,30"), 200, 40));
    EXPECT_EQ(paint(QStringLiteral("D_TEXT,20,0,a,b|10,9,30"), 200, 40),
              paint(QStringLiteral("D_TEXT,20,0,a|10,9,30"), 200, 40));
}

TEST(PageGeometry, TextRunsPastTheCanvasEdge) {
    const QImage page = paint(QStringLiteral("D_TEXT,150,0,WWWWWWWWWW|0,12,-1"), 200, 40);
    EXPECT_EQ(darkBounds(page).right(), 199);
}

TEST(PageGeometry, BarcodeQuietZonesAndDigits) {
    const QString content = QStringLiteral("1234567890");
    const QImage page =
        paint(QStringLiteral("D_TMA,0,0,%1,520,90|-1,12,-1").arg(content), 600, 100);
    const Code128Symbol symbol = encodeCode128(content);
    ASSERT_TRUE(symbol.ok());
    // Bars: rows 0 to 59, columns 10 to 509, starting and ending with a bar.
    const QImage bars = page.copy(0, 0, 520, 60);
    EXPECT_EQ(darkBounds(bars), QRect(QPoint(10, 0), QPoint(509, 59)));
    for (int x = 0; x < 520; ++x)
        EXPECT_EQ(isDark(page.pixel(x, 0)), isDark(page.pixel(x, 59))) << x;
    for (int x = 0; x < 600; ++x)
        EXPECT_FALSE(isDark(page.pixel(x, 60))) << x;
    // Each column shows the module under it: 90 modules over 500 columns.
    for (int x = 10; x < 510; ++x)
        EXPECT_EQ(isDark(page.pixel(x, 30)),
                  symbol.modules.at(Code128Layout::moduleAt(x - 10, 90, 500)) == 'b');
    // Digits: cells 55 pixels apart from x 10, tops at row 61, all dark pixels inside them.
    const QFontMetrics metrics(PageFonts::dialogFont(16));
    QRegion cells;
    for (int k = 0; k < content.size(); ++k) {
        const QRect cell(10 + 55 * k, 61, metrics.horizontalAdvance(content.at(k)),
                         metrics.height());
        EXPECT_FALSE(darkBounds(page.copy(cell)).isEmpty()) << k;
        cells += cell;
    }
    for (int y = 60; y < 100; ++y)
        for (int x = 0; x < 600; ++x)
            if (isDark(page.pixel(x, y))) {
                EXPECT_TRUE(cells.contains(QPoint(x, y))) << x << "," << y;
            }
}

TEST(PageGeometry, BarcodeLastDigitIsCutAtTheImageEdge) {
    // "77": digits at x 10 and x width - 10; the second runs into the quiet zone and is cut.
    const QImage page = paint(QStringLiteral("D_TMA,0,0,77,60,60|-1,12,-1"), 100, 80);
    EXPECT_FALSE(isDark(page.pixel(0, 0)));
    EXPECT_LE(darkBounds(page).right(), 59);
    EXPECT_FALSE(darkBounds(page.copy(50, 31, 10, 29)).isEmpty());
}

TEST(PageGeometry, QrQuietZoneAndScaling) {
    const QrSymbol symbol = encodeQr(QStringLiteral("123"));
    ASSERT_EQ(symbol.side, 25); // version 1 and a quiet zone of 2 modules
    const QImage page = paint(QStringLiteral("D_EWM,0,0,123|-1,100,-1"), 120, 120);
    // 4 pixels a module: the page square equals the module image scaled nearest-neighbour.
    EXPECT_EQ(page.copy(0, 0, 100, 100), qrModuleImage(symbol).scaled(100, 100));
    EXPECT_EQ(darkBounds(page), QRect(8, 8, 84, 84));
    // At 110 pixels each module pixel covers 4 or 5 pixels, the quiet zone 8 or 9 + 1.
    const QImage odd = paint(QStringLiteral("D_EWM,0,0,123|-1,110,-1"), 120, 120);
    const QRect bounds = darkBounds(odd);
    EXPECT_GE(bounds.left(), 8);
    EXPECT_LE(bounds.left(), 9);
    EXPECT_EQ(bounds.left(), bounds.top());
    EXPECT_EQ(bounds.right(), 109 - bounds.left());
}

TEST(PageGeometry, QrOfSizeZeroOrLessShowsNothing) {
    for (const char* script : {"D_EWM,10,10,123|-1,0,-1", "D_EWM,10,10,123|-1,-1,-1"})
        EXPECT_TRUE(darkBounds(paint(QString::fromUtf8(script), 60, 60)).isEmpty()) << script;
}

// Pages are painted in bands of rows; every band must equal those rows of one full paint.
void expectBandsMatchFullPaint(const QString& script, int width) {
    PageCanvas canvas;
    const RenderResult result = canvas.render(script, width, 10000);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const QImage full = canvas.pageImage();
    ASSERT_FALSE(full.isNull());
    for (const int bandHeight : {1, 7, 24, 100, 240}) {
        QImage stitched(width, full.height(), QImage::Format_RGB32);
        QImage band(width, bandHeight, QImage::Format_RGB32);
        for (int top = 0; top < full.height(); top += bandHeight) {
            canvas.paintRows(band, top);
            const int rows = std::min(bandHeight, full.height() - top);
            for (int i = 0; i < rows; ++i)
                std::copy_n(band.constScanLine(i), band.bytesPerLine(), stitched.scanLine(top + i));
        }
        EXPECT_EQ(stitched, full) << "band height " << bandHeight;
    }
}

TEST(PageBands, ReceiptBandsEqualOneFullPaint) {
    const QString receipt = PrintTest::receiptScript();
    ASSERT_FALSE(receipt.isEmpty());
    expectBandsMatchFullPaint(receipt, 576);
}

TEST(PageBands, AwkwardShapesAcrossBandEdges) {
    expectBandsMatchFullPaint(
        QStringLiteral("D_XX,3,2,570,260|-1,1,-1$D_XX,500,5,20,250|-1,6,-1$D_YQ,200,120,97|-1,5,-1$"
                       "D_FK,30,40,400,203|-1,3,-1$D_TEXT,40,0,大字 Big 88|50,60,-1$"
                       "D_TEXT,-30,0,左边 cut|150,20,-1$D_TMA,300,100,123456,250,130|-1,20,-1$"
                       "D_EWM,100,150,HELLO 世界|-1,111,300$"),
        576);
}

// Outside sizes must neither allocate without bound nor hang: everything is clipped to the
// canvas, and bands still match.
TEST(PageBands, AbsurdSizesAreClippedToTheCanvas) {
    const char* scripts[] = {
        "D_TMA,-5,0,1234,2000000000,2000000000|-1,9,-1",
        "D_EWM,-7,0,123|-1,2000000000,-1",
        "D_HX,-2000000000,2000000000|5,2000000000,-1",
        "D_YQ,0,0,2000000000|-1,2000000000,-1",
        "D_YQ,100,100,2000000000|-1,3,-1",
        "D_XX,-2000000000,-2000000000,2000000000,2000000000|-1,3,-1",
        "D_FK,-2000000000,-2000000000,2000000000,2000000000|-1,2000000000,-1",
        "D_TEXT,2000000000,0,far right|0,9,-1$D_TEXT,-2000000000,0,far left|0,9,-1",
        "D_TMA,-2000000000,0,12345678,2000000000,100|-1,9,-1",
    };
    for (const char* script : scripts) {
        PageCanvas canvas;
        ASSERT_TRUE(canvas.render(QString::fromUtf8(script), 300, 10000).ok()) << script;
        QImage band(300, 24, QImage::Format_RGB32);
        QImage tall(300, 48, QImage::Format_RGB32);
        for (const int top : {0, 24, 5000, 9984}) {
            canvas.paintRows(band, top);
            canvas.paintRows(tall, top - 24);
            EXPECT_EQ(band, tall.copy(0, 24, 300, 24)) << script << " at " << top;
        }
    }
    // Rows past the canvas end stay white.
    PageCanvas canvas;
    ASSERT_TRUE(canvas.render(QStringLiteral("D_HX,0,300|9990,100,-1"), 300, 10000).ok());
    QImage band(300, 100, QImage::Format_RGB32);
    canvas.paintRows(band, 9950);
    EXPECT_EQ(darkBounds(band), QRect(0, 0, 300, 50));
}

} // namespace
