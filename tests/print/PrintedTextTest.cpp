// Text prints with all its strokes: the page's glyphs are black and white, so the printer's
// darkness rule keeps every pixel of them, and a stem one pixel wide stays whole.

#include "print/PageCanvas.h"
#include "print/PageFonts.h"
#include "PrintTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;

// The longest run of dark pixels down one column, over the columns [left, right].
int longestColumnRun(const QImage& image, int left, int right) {
    int longest = 0;
    for (int x = std::max(left, 0); x <= right && x < image.width(); ++x) {
        int run = 0;
        for (int y = 0; y < image.height(); ++y) {
            run = PrintTest::isDark(image.pixel(x, y)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

TEST(PrintedText, GlyphsAreBlackAndWhiteAndKeepTheirStemsAtEverySize) {
    // Each text ends in a glyph with a vertical stroke; the ones before it move it to the
    // fractional positions where smoothed glyphs split a stroke into two grey columns.
    const char16_t* const texts[] = {u"1", u"l", u"牛", u"550ml", u"11.001", u"x1", u"康师傅牛"};
    const int sizes[] = {7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 30, 36, 48, 60, 72};
    for (const int points : sizes) {
        const int pixels = *PageFonts::pixelSizeForPoints(points);
        for (const char16_t* text : texts) {
            SCOPED_TRACE(QStringLiteral("%1 pt, \"%2\"").arg(points).arg(text).toStdString());
            PageCanvas canvas;
            const QString script =
                QStringLiteral("D_TEXT,3,0,%1|2,%2,-1$").arg(QString::fromUtf16(text)).arg(points);
            ASSERT_TRUE(canvas.render(script, 1200, 10000).ok());
            const QImage page = PrintTest::paintedRows(canvas, 2 * pixels + 8);
            int greys = 0;
            for (int y = 0; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x)
                    greys += page.pixel(x, y) != kBlack && page.pixel(x, y) != kWhite;
            EXPECT_EQ(greys, 0) << "pixels that are neither black nor white";

            // The last glyph's stroke runs at least half the character height.
            const QRect ink = PrintTest::darkBounds(page);
            ASSERT_FALSE(ink.isEmpty());
            const int lastGlyphLeft = ink.right() - pixels * 6 / 10;
            EXPECT_GE(longestColumnRun(page, lastGlyphLeft, ink.right()), pixels / 2);
        }
    }
}

} // namespace
