/*
 * Feeds ESC/POS byte streams to the decoder and checks the pages, errors and status requests it
 * gives back. Valid streams come from PrintImage, so writer and decoder are tested against each
 * other, or are spelled out byte by byte. The static decode takes a whole stream at once. A
 * decoder object is fed in pieces instead: feed, then take what is ready, and finish at the end to
 * learn whether the stream stopped inside a command. The last tests hold the decoder to its limits
 * under floods and random input.
 */
#include "print/EscPosDecoder.h"

#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

bool isBlack(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

// PrintImage's stream for `script` and the page it was made from.
struct Printed {
    QByteArray stream;
    QImage page;
};

// Renders and prints in one go. It returns a value, so the fatal ASSERT macros cannot be used
// here; a failed EXPECT is recorded and the caller still gets whatever was produced.
Printed printScript(const QString& script, int width) {
    PageCanvas canvas;
    const RenderResult result = canvas.render(script, width, 10000);
    EXPECT_GT(result.pageHeight, 0);
    ByteArraySink sink;
    EXPECT_TRUE(PrintImage(canvas, sink));
    return {sink.bytes, canvas.pageImage()};
}

// The pixel rule of the raster conversion: dark when (R + G B) div 3 < 100.
bool darkByTheRule(QRgb pixel) {
    // The division drops the remainder: a sum of 299 gives 99 and is dark, 300 gives 100 and is
    // not.
    return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3 < 100;
}

// Takes ints so that values above 127 can be written plainly; the cast keeps the bit pattern
// whether char is signed or not.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray result;
    for (int v : values)
        result.append(static_cast<char>(v));
    return result;
}

} // namespace

TEST(EscPosDecoderTest, RoundTripOfPrintImageGivesThePageBack) {
    struct Case {
        QString script;
        int width;
    };
    const Case cases[] = {
        {QStringLiteral("D_TEXT,20,0,Hello|100,12,30$D_YQ,100,100,30|-1,2,-1$"), 576},
        {QStringLiteral("D_FK,0,0,799,47|-1,1,-1$"), 800}, // 48 rows: the last band is all white
        {QStringLiteral("D_EWM,10,0,123|0,120,-1$D_XX,0,0,300,130|-1,3,-1$"), 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        const Printed printed = printScript(c.script, c.width);
        const EscPosDecoder::Result decoded = EscPosDecoder::decode(printed.stream);
        EXPECT_TRUE(decoded.error.isEmpty()) << decoded.error.toStdString();
        ASSERT_EQ(decoded.pages.size(), 1);
        const QImage& page = decoded.pages.at(0);
        const int height = printed.page.height();
        ASSERT_EQ(page.width(), c.width);
        // The writer sends height / 24 + 1 bands, so the decoded page is taller than the printed
        // one: 47 rows come back as 48, and 48 rows as 72.
        ASSERT_EQ(page.height(), (height / 24 + 1) * 24);
        int mismatches = 0;
        int dark = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                // Rows past the printed page must be white. The height test comes first so that no
                // pixel outside the image is read.
                const bool expected = y < height && darkByTheRule(printed.page.pixel(x, y));
                dark += expected;
                mismatches += isBlack(page, x, y) != expected;
            }
        }
        // Without this, a blank page would match a blank page and the case would prove nothing.
        EXPECT_GT(dark, 0);
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(EscPosDecoderTest, ColumnBitsLandOnTheirRows) {
    // ESC * 33 of two columns: column 0 has its top dot (bit 7 of byte 0) and row 23 (bit 0 of
    // byte 2); column 1 has row 8 (bit 7 of byte 1). Then CR LF and a partial cut.
    const QByteArray stream = bytes(
        {27, 51, 0, 27, 42, 33, 2, 0, 0x80, 0x00, 0x01, 0x00, 0x80, 0x00, 13, 10, 29, 86, 66, 60});
    const EscPosDecoder::Result decoded = EscPosDecoder::decode(stream);
    ASSERT_TRUE(decoded.error.isEmpty()) << decoded.error.toStdString();
    ASSERT_EQ(decoded.pages.size(), 1);
    const QImage& page = decoded.pages.at(0);
    // The page gets its 24 rows from the band even though ESC 3 0 set the line spacing to 0.
    ASSERT_EQ(page.size(), QSize(2, 24));
    for (int y = 0; y < 24; ++y) {
        EXPECT_EQ(isBlack(page, 0, y), y == 0 || y == 23) << y;
        EXPECT_EQ(isBlack(page, 1, y), y == 8) << y;
    }
}

TEST(EscPosDecoderTest, ChunksOfAnySizeGiveTheSamePagesOnePerCut) {
    const Printed first = printScript(QStringLiteral("D_TEXT,0,0,One|40,12,30$"), 200);
    const Printed second = printScript(QStringLiteral("D_HX,0,150|10,4,-1$"), 150);
    // Two print jobs back to back. The first one's cut ends its page, which lets the second have a
    // width of its own.
    const QByteArray stream = first.stream + second.stream;
    const EscPosDecoder::Result whole = EscPosDecoder::decode(stream);
    ASSERT_EQ(whole.pages.size(), 2);
    EXPECT_EQ(whole.pages.at(0).width(), 200);
    EXPECT_EQ(whole.pages.at(1).width(), 150);

    // Chunks of one byte split every longer command, so the decoder has to keep its place between
    // calls to feed.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(7), qsizetype(1000)}) {
        SCOPED_TRACE(chunk);
        EscPosDecoder decoder;
        QList<QImage> pages;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            ASSERT_TRUE(decoder.feed(stream.mid(at, chunk)));
            // Taking pages also has to remove them from the decoder; otherwise a page would be
            // collected again after each later chunk.
            pages += decoder.takePages();
        }
        ASSERT_TRUE(decoder.finish());
        EXPECT_EQ(pages, whole.pages);
    }
}

TEST(EscPosDecoderTest, GarbageAndAbsurdSizesAreRejectedWithAClearError) {
    struct Case {
        const char* name;
        QByteArray stream;
        const char* error;
    };
    // The first 11 bytes set a spacing of 255 and draw one column. After 392 line feeds the page
    // has 99960 rows, still within 100008; the 393rd, at byte 11 + 392 = 403, would make it
    // 100215.
    QByteArray tooLong = bytes({27, 51, 255, 27, 42, 33, 1, 0, 0xff, 0xff, 0xff});
    tooLong += QByteArray(400, '\n'); // 255 rows a line feed
    // The byte number in an error is where the refused command starts, not where its bad value
    // stands: after the two bytes of ESC @ the unknown command is at byte 2. The cut short case
    // announces two columns, which need six bytes, and brings three.
    const Case cases[] = {
        {"text", QByteArray("hello"), "ESC/POS stream, byte 0: unexpected byte 0x68"},
        {"unknown command", bytes({27, 64, 27, 112, 0, 50, 50}),
         "ESC/POS stream, byte 2: unknown command 0x1b 0x70"},
        {"bit image mode", bytes({27, 42, 7, 1, 0, 0}),
         "ESC/POS stream, byte 0: unknown bit-image mode 7"},
        {"too wide", bytes({27, 42, 33, 0xff, 0xff}),
         "ESC/POS stream, byte 0: a line of 65535 columns is wider than 8192"},
        {"too long", tooLong, "ESC/POS stream, byte 403: the page is longer than 100008 rows"},
        {"cut mode", bytes({29, 86, 9}), "ESC/POS stream, byte 0: unknown cut mode 9"},
        {"cut short", bytes({27, 42, 33, 2, 0, 1, 2, 3}),
         "ESC/POS stream, byte 0: the stream ends inside a command"},
        {"status request", bytes({16, 4, 5}), "ESC/POS stream, byte 0: unknown status request 5"},
        {"after DLE", bytes({16, 20, 1}), "ESC/POS stream, byte 0: unknown command 0x10 0x14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EscPosDecoder::Result decoded = EscPosDecoder::decode(c.stream);
        EXPECT_EQ(decoded.error, QString::fromUtf8(c.error));
        // An error leaves the result without pages, even when part of a page was already drawn.
        EXPECT_TRUE(decoded.pages.isEmpty());
    }

    // After an error the decoder takes nothing more until it is reset.
    EscPosDecoder decoder;
    EXPECT_FALSE(decoder.feed(QByteArray("x")));
    // ESC @ is a valid command, so only the earlier error can make this fail; the same bytes pass
    // after the reset.
    EXPECT_FALSE(decoder.feed(bytes({27, 64})));
    decoder.reset();
    EXPECT_TRUE(decoder.feed(bytes({27, 64})));
    EXPECT_TRUE(decoder.error().isEmpty());
}

// DLE EOT n before or between commands, in any chunks: each n in order, the page as without.
TEST(EscPosDecoderTest, StatusRequestsAreHandedOutInOrder) {
    PageCanvas canvas;
    ASSERT_GT(canvas.render(QStringLiteral("D_HX,0,100|10,2,30$"), 100, 10000).pageHeight, 0);
    ByteArraySink page;
    ASSERT_TRUE(PrintImage(canvas, page));
    const QByteArray requests = bytes({16, 4, 1, 16, 4, 2, 16, 4, 4});
    // Three requests come before the page and one after its cut, so the order expected below is 1,
    // 2, 4, 3.
    const QByteArray stream = requests + page.bytes + bytes({16, 4, 3});
    for (const qsizetype chunk : {qsizetype(1), qsizetype(2), stream.size()}) {
        SCOPED_TRACE(chunk);
        EscPosDecoder decoder;
        QByteArray asked;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            ASSERT_TRUE(decoder.feed(stream.mid(at, chunk))) << decoder.error().toStdString();
            asked += decoder.takeStatusRequests();
        }
        ASSERT_TRUE(decoder.finish());
        EXPECT_EQ(asked, bytes({1, 2, 4, 3}));
        // The requests must neither add a page nor split the one being drawn.
        EXPECT_EQ(decoder.takePages().size(), 1);
    }
    // A peer that asks without end is cut off, not remembered without bound.
    EscPosDecoder decoder(EscPosDecoder::Limits{512, 2000, 4, 8});
    QByteArray flood;
    for (int i = 0; i < 9; ++i)
        flood += bytes({16, 4, 1});
    EXPECT_FALSE(decoder.feed(flood));
    EXPECT_TRUE(decoder.error().contains(QStringLiteral("more than 8 status requests")));
}

TEST(EscPosDecoderTest, RandomBytesNeverBreakTheLimits) {
    const EscPosDecoder::Limits limits{512, 2000, 4};
    // The fixed seed gives the same streams in each run, so a failure can be repeated.
    QRandomGenerator random(20191026);
    for (int round = 0; round < 200; ++round) {
        // Mostly command bytes, so the decoder gets deep into the stream.
        QByteArray stream(4096, Qt::Uninitialized);
        const uchar alphabet[] = {10, 13, 27, 29, 28, 42, 33, 32, 0, 1, 51, 86, 66, 255};
        for (char& b : stream) {
            // About one byte in four is fully random; the others come from the alphabet above.
            b = random.bounded(4) == 0
                    ? static_cast<char>(random.bounded(256))
                    : static_cast<char>(alphabet[random.bounded(int(sizeof alphabet))]);
        }
        // The results of feed and finish are ignored because random bytes may well be an error.
        // What counts is that the pages held afterwards keep within the limits.
        EscPosDecoder decoder(limits);
        (void)decoder.feed(stream);
        (void)decoder.finish();
        const QList<QImage> pages = decoder.takePages();
        EXPECT_LE(pages.size(), limits.maxHeldPages);
        for (const QImage& page : pages) {
            EXPECT_LE(page.width(), limits.maxWidth);
            EXPECT_LE(page.height(), limits.maxPageHeight);
        }
    }
}
