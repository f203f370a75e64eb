/*
 * Checks the bytes that PrintImage and the command senders write to a sink. A page stream is a
 * fixed prefix, bands of 24 rows and a fixed suffix; the helpers find a band by arithmetic on that
 * layout or turn a whole stream back into an image. Small hand-made pages pin down single bits,
 * and a full receipt is compared after the round trip. A sink that fails on purpose shows that
 * printing stops at once.
 */
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"
#include "PrintTestSupport.h"

#include <gtest/gtest.h>

namespace {

// ESC @, ESC a 0, ESC E 0, GS ! 0, ESC ! 0, FS W 0, ESC - 0, GS ! 0.
const QByteArray kReset("\x1B\x40\x1B\x61\x00\x1B\x45\x00\x1D\x21\x00\x1B\x21\x00\x1C\x57\x00"
                        "\x1B\x2D\x00\x1D\x21\x00",
                        23);
// The reset followed by ESC a 1 and ESC 3 0, 29 bytes in all. Lengths are given explicitly because
// the literals contain zero bytes, which would otherwise end them early. kReset has to be defined
// first, as this constant is built from it at start-up.
const QByteArray kPrefix = kReset + QByteArray("\x1B\x61\x01\x1B\x33\x00", 6);
const QByteArray kSuffix = kReset + QByteArray("\x1D\x56\x42\x3C", 4);

QByteArray streamOf(const QImage& bitmap) {
    ByteArraySink sink;
    EXPECT_TRUE(PrintImage(bitmap, sink));
    return sink.bytes;
}

QImage whitePage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The column bytes of band b of a stream for a page `width` wide.
QByteArray bandColumns(const QByteArray& stream, int width, int band) {
    // A band is 5 header bytes, 3 bytes a column and CR LF, so 3 × width + 7. For width 4, band 1
    // starts at 29 + 19 = 48 and its 12 column bytes at 53.
    return stream.mid(kPrefix.size() + band * (3 * width + 7) + 5, 3 * width);
}

// Decodes an ESC/POS stream of this writer back into a page of `height` rows.
QImage decodeStream(const QByteArray& stream, int height) {
    QImage page(0, 0, QImage::Format_RGB32);
    qsizetype at = kPrefix.size();
    int band = 0;
    // The loop ends at the suffix, which starts with ESC @ and not with the ESC * 33 of a band.
    while (stream.mid(at, 3) == QByteArray("\x1B\x2A\x21", 3)) {
        // The width is sent low byte first: 0x40 and 0x02 give 64 + 512 = 576.
        const int width = quint8(stream[at + 3]) + 256 * quint8(stream[at + 4]);
        if (page.isNull())
            page = whitePage(width, height);
        at += 5;
        for (int x = 0; x < width; ++x)
            for (int i = 0; i < 24; ++i) {
                // Each column is three bytes from top to bottom with the high bit uppermost: row 9
                // is byte 9 / 8 = 1, mask 0x80 >> 1 = 0x40.
                const bool dot = quint8(stream[at + 3 * x + i / 8]) & (0x80 >> (i % 8));
                const int y = 24 * band + i;
                // The last band reaches below the page, and setPixel must not be given a row
                // outside the image.
                if (dot && y < height)
                    page.setPixel(x, y, qRgb(0, 0, 0));
            }
        at += 3 * width;
        EXPECT_EQ(stream.mid(at, 2), "\r\n");
        at += 2;
        ++band;
    }
    // What follows the bands has to be the suffix and nothing more.
    EXPECT_EQ(stream.mid(at), kSuffix);
    return page;
}

TEST(EscPos, FramingAndBandHeaders) {
    for (const auto& [width, header] : {std::pair{576, QByteArray("\x1B\x2A\x21\x40\x02", 5)},
                                        std::pair{800, QByteArray("\x1B\x2A\x21\x20\x03", 5)}}) {
        const QByteArray stream = streamOf(whitePage(width, 30));
        EXPECT_TRUE(stream.startsWith(kPrefix));
        EXPECT_TRUE(stream.endsWith(kSuffix));
        // 30 rows need 30 / 24 + 1 = 2 bands.
        for (int band = 0; band < 2; ++band) {
            const qsizetype at = kPrefix.size() + band * (3 * width + 7);
            EXPECT_EQ(stream.mid(at, 5), header) << width;
            EXPECT_EQ(stream.mid(at + 5 + 3 * width, 2), "\r\n");
        }
        EXPECT_EQ(stream.size(), escPosStreamLength(width, 30));
    }
}

TEST(EscPos, BandCountAndLastRows) {
    // 48 rows: three bands, the third all white. 50 rows: the third carries rows 48 and 49.
    for (const int height : {48, 50}) {
        QImage page(4, height, QImage::Format_RGB32);
        page.fill(Qt::black);
        const QByteArray stream = streamOf(page);
        EXPECT_EQ(stream.size(), escPosStreamLength(4, height));
        // Prefix 29, three bands of 19 and suffix 27 make 113 bytes for both heights.
        EXPECT_EQ(stream.size(), 29 + 3 * (3 * 4 + 7) + 27);
        EXPECT_EQ(bandColumns(stream, 4, 1), QByteArray(12, '\xFF'));
        // With 50 rows only the top two dots of each column are set, which is 0xC0 in the first
        // byte.
        const QByteArray last = bandColumns(stream, 4, 2);
        const QByteArray expected =
            height == 48 ? QByteArray(12, '\0') : QByteArray("\xC0\0\0", 3).repeated(4);
        EXPECT_EQ(last, expected) << height;
    }
}

TEST(EscPos, DarknessRuleAndBitPositions) {
    QImage page = whitePage(5, 24);
    page.setPixel(0, 0, qRgb(99, 99, 99));    // prints
    page.setPixel(1, 0, qRgb(100, 100, 100)); // does not
    page.setPixel(2, 0, qRgb(255, 0, 44));    // (255 + 0 + 44) div 3 = 99: prints
    page.setPixel(3, 23, qRgb(0, 0, 0));      // row 23: bit 0 of the third byte
    page.setPixel(4, 9, qRgb(0, 0, 0));       // row 9: bit 6 of the second byte
    const QByteArray columns = bandColumns(streamOf(page), 5, 0);
    EXPECT_EQ(columns, QByteArray("\x80\0\0"
                                  "\0\0\0"
                                  "\x80\0\0"
                                  "\0\0\x01"
                                  "\0\x40\0",
                                  15));
}

TEST(EscPos, PageHeightZeroSendsNothing) {
    PageCanvas canvas;
    ASSERT_TRUE(canvas.render(QStringLiteral("D_TEXT,20,0,Hello|-1,12,30$"), 576, 10000).ok());
    // Rendering succeeds with a height of 0, so the empty stream below comes from the height and
    // not from an error. Even the prefix and the cut are left out.
    ASSERT_EQ(canvas.pageHeight(), 0);
    ByteArraySink sink;
    EXPECT_TRUE(PrintImage(canvas, sink));
    EXPECT_TRUE(sink.bytes.isEmpty());
}

TEST(EscPos, RowsBelowThePageHeightStayWhite) {
    // The text is drawn at the top, but only 5 rows belong to the page.
    PageCanvas canvas;
    ASSERT_TRUE(canvas.render(QStringLiteral("D_TEXT,0,0,HHHH|0,12,5$"), 64, 10000).ok());
    ASSERT_EQ(canvas.pageHeight(), 5);
    ByteArraySink sink;
    ASSERT_TRUE(PrintImage(canvas, sink));
    // The mask 0x07 picks rows 5 to 7 in a column's first byte, 13 to 15 in the second and 21 to
    // 23 in the third, all below the five-row page.
    for (const char byte : bandColumns(sink.bytes, 64, 0))
        EXPECT_EQ(quint8(byte) & 0x07, 0);
}

TEST(EscPos, ReceiptRoundTrip) {
    PageCanvas canvas;
    const RenderResult result = canvas.render(PrintTest::receiptScript(), 576, 10000);
    ASSERT_TRUE(result.ok());
    ASSERT_GT(result.pageHeight, 900);
    ByteArraySink sink;
    ASSERT_TRUE(PrintImage(canvas, sink));
    EXPECT_EQ(sink.bytes.size(), escPosStreamLength(576, result.pageHeight));
    // Printing the canvas and printing its page image must give the same bytes.
    EXPECT_EQ(sink.bytes, streamOf(canvas.pageImage()));

    // The stream has one bit a dot, so colours are lost; the page is reduced to black and white
    // before the comparison.
    QImage expected = canvas.pageImage();
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            expected.setPixel(x, y,
                              PrintTest::isDark(expected.pixel(x, y)) ? qRgb(0, 0, 0)
                                                                      : qRgb(255, 255, 255));
    EXPECT_EQ(decodeStream(sink.bytes, result.pageHeight), expected);
}

// A sink that fails at its n-th write and counts the writes it was given.
class FailingSink final : public ByteSink {
public:
    explicit FailingSink(int failAt)
        : m_failAt(failAt) {}
    // The count goes up before the comparison, so writes are numbered from 1 and the failing one
    // is counted too.
    [[nodiscard]] bool write(const char*, qsizetype) override { return ++writes != m_failAt; }
    int writes = 0;

private:
    int m_failAt;
};

TEST(EscPos, StopsAtTheFirstFailedWrite) {
    PageCanvas canvas;
    ASSERT_TRUE(canvas.render(PrintTest::receiptScript(), 576, 10000).ok());
    for (const int failAt : {1, 5, 12, 40}) {
        FailingSink sink(failAt);
        EXPECT_FALSE(PrintImage(canvas, sink)) << failAt;
        // Equal counts mean that nothing was written after the failure. The receipt has to need at
        // least 40 writes, or the last case would not fail.
        EXPECT_EQ(sink.writes, failAt);
    }
}

TEST(EscPos, CommandTexts) {
    ByteArraySink sink;
    EXPECT_TRUE(SendCMDToPrinter(QStringLiteral("27,33,0,28,87,0"), sink));
    EXPECT_EQ(sink.bytes, QByteArray("\x1B\x21\x00\x1C\x57\x00", 6));
    sink.bytes.clear();
    // An empty text is a success that sends nothing.
    EXPECT_TRUE(SendCMDToPrinter(QString(), sink));
    EXPECT_TRUE(sink.bytes.isEmpty());
    EXPECT_TRUE(SendCMDToPrinter(QStringLiteral("256,257,-1"), sink)); // the low 8 bits
    EXPECT_EQ(sink.bytes, QByteArray("\x00\x01\xFF", 3));
    sink.bytes.clear();
    // The valid 27 must not be sent either, so the whole text has to be read before the first
    // write.
    EXPECT_FALSE(SendCMDToPrinter(QStringLiteral("27,x"), sink));
    EXPECT_TRUE(sink.bytes.isEmpty());
    EXPECT_TRUE(SendCMDBytesToPrinter(QByteArray("\x1B\x40", 2), sink));
    EXPECT_EQ(sink.bytes, QByteArray("\x1B\x40", 2));
}

} // namespace
