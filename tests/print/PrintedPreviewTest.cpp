/*
 * Checks that the preview of a print job agrees with the page PageCanvas paints. The first test
 * renders one receipt script both ways and compares the results pixel by pixel. The second passes
 * a limit on the number of dots to force shrinking, then renders a script that fails. The third
 * builds the record of a failed job and checks the text describing it.
 */
#include "print/PrintedPreview.h"

#include "print/PageCanvas.h"
#include "PrintTestSupport.h"

#include <algorithm>

#include <gtest/gtest.h>

// Dot for dot, the preview is the page after the printer's darkness rule.
TEST(PrintedPreviewTest, ThePageIsShownAsThePrinterPrintsIt) {
    const QString script = PrintTest::receiptScript();
    PageCanvas canvas;
    const int height = canvas.render(script, 576, 10000).pageHeight;
    // The receipt helper returns an empty script when its file cannot be opened; the height check
    // stops the test then, instead of comparing two blank pages.
    ASSERT_GT(height, 600);
    const QImage painted = PrintTest::paintedRows(canvas, height);

    const PrintedPreview::Page page = PrintedPreview::render(script, 576);
    EXPECT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    ASSERT_EQ(page.image.size(), QSize(576, height));
    int differences = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 576; ++x)
            differences +=
                (qGray(page.image.pixel(x, y)) == 0) != PrintTest::isDark(painted.pixel(x, y));
    EXPECT_EQ(differences, 0);
}

TEST(PrintedPreviewTest, ALargePageIsShrunkAndABadScriptSaysWhy) {
    // 2000 × 20000 dots shown in at most 1/16 of them: shrunk by a whole factor of 4 or more.
    const PrintedPreview::Page large = PrintedPreview::render(
        QStringLiteral("D_SX,10,0,19999|-1,4,-1$"), 2000, qint64(2000) * 20000 / 16);
    // The limit is 2,500,000 dots: a factor of 4 gives 500 × 5000, exactly that many, and 5 gives
    // a width of 400.
    ASSERT_FALSE(large.image.isNull());
    EXPECT_LE(qint64(large.image.width()) * large.image.height(), qint64(2000) * 20000 / 16);
    EXPECT_LE(large.image.width(), 500);
    EXPECT_GE(large.image.width(), 400);
    const int factor = 2000 / large.image.width();
    // The vertical line near the left edge still shows; the paper right of it stays white.
    int darkest = 255;
    for (int x = 0; x < 40 / factor; ++x)
        darkest = std::min(darkest, qGray(large.image.pixel(x, 5000 / factor)));
    // Any grey will do, since shrinking may blend a thin line with the white around it.
    EXPECT_LT(darkest, 255);
    EXPECT_EQ(qGray(large.image.pixel(1500 / factor, 5000 / factor)), 255);

    const PrintedPreview::Page bad = PrintedPreview::render(QStringLiteral("D_HX,0,800"), 576);
    EXPECT_TRUE(bad.image.isNull());
    EXPECT_EQ(bad.error, QStringLiteral("D_HX,0,800:'''' is not a valid integer value"));
}

TEST(PrintedPreviewTest, TheJobIsDescribedWithItsPrinterPortWidthAndTime) {
    const QDateTime local(QDate(2019, 10, 26), QTime(8, 5, 9));
    const PrintErrorRecord record = PrintErrorRecord::make(
        PrintErrorList::makeEntry(QStringLiteral("192.168.1.50"), QStringLiteral("S"), 9101, 576),
        local);
    // The hour has no leading zero, but minutes and seconds do.
    EXPECT_EQ(PrintedPreview::describe(record),
              QStringLiteral("打印机 : 192.168.1.50    端口 : 9101    宽度 : 576    "
                             "失败时间 : 2019/10/26 8:05:09"));
}
