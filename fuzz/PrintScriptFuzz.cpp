// A print script from the network: renders it as a network print does, paints bands of the
// page and writes its ESC/POS stream, which is decoded again and compared with the page.
// Input: two bytes pick the width (0 to 1000), one byte picks a band, the rest is the script
// as UTF-8. The work of one input is bounded (the width, the pixels streamed and compared, and
// 512 bytes of input in scripts/fuzz), so that the target runs thousands of inputs a second.

#include "FuzzSupport.h"

#include "print/EscPosDecoder.h"
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"
#include "print/PageLimits.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Wider than any receipt printer (58 mm: 384 dots, 80 mm: 576, 104 mm: 832); a page's layout
// reaches every path at these widths, and the work of a page grows with its width.
constexpr int kMaxFuzzWidth = 1000;
constexpr int kCanvasHeight = 10000; // the height every caller renders with
constexpr int kMaxSentRows = PageLimits::kMaxPageRows;
constexpr int kBandRows = 24;
// Pages up to this many pixels are written as a stream, and those up to the second bound are
// compared with their decoded stream pixel by pixel; a page of at most kNarrowWidth columns is
// written whatever its height, so that the tallest page that is sent is checked too.
constexpr qint64 kMaxStreamedPixels = qint64(1) << 18;
constexpr qint64 kMaxComparedPixels = qint64(1) << 16;
constexpr int kNarrowWidth = 10;

// Rows painted into memory kept for the whole run: a new image for every band made page faults
// most of the target's time. Each paint starts from the same grey, so that a pixel the paint
// leaves out shows the same way whatever inputs ran before.
class RowBuffer final {
public:
    QImage painted(const PageCanvas& canvas, int firstRow, int rowCount) {
        const std::size_t pixels = std::size_t(canvas.width()) * std::size_t(rowCount);
        if (m_pixels.size() < pixels)
            m_pixels.resize(pixels);
        QImage rows(reinterpret_cast<uchar*>(m_pixels.data()), canvas.width(), rowCount,
                    qsizetype(canvas.width()) * qsizetype(sizeof(QRgb)), QImage::Format_RGB32);
        rows.fill(kUnpainted);
        canvas.paintRows(rows, firstRow);
        return rows;
    }

private:
    static constexpr QRgb kUnpainted = 0xFF808080;
    std::vector<QRgb> m_pixels;
};

// A band and the taller paint it is compared with.
RowBuffer& bandBuffer() {
    static RowBuffer buffer;
    return buffer;
}

RowBuffer& widerBuffer() {
    static RowBuffer buffer;
    return buffer;
}

bool rowsEqual(const QImage& a, int rowA, const QImage& b, int rowB, int count) {
    const auto bytes = static_cast<std::size_t>(a.bytesPerLine());
    for (int r = 0; r < count; ++r)
        if (std::memcmp(a.constScanLine(rowA + r), b.constScanLine(rowB + r), bytes) != 0)
            return false;
    return true;
}

// Format_RGB32 keeps 0xFF in the alpha byte: a white row is all ones.
bool allWhite(const QImage& image) {
    static const std::vector<QRgb> white(kMaxFuzzWidth, 0xFFFFFFFF);
    const auto bytes = static_cast<std::size_t>(image.width()) * sizeof(QRgb);
    for (int y = 0; y < image.height(); ++y)
        if (std::memcmp(image.constScanLine(y), white.data(), bytes) != 0)
            return false;
    return true;
}

// A band painted on its own matches the same rows of a taller paint that starts elsewhere, and
// rows outside the canvas are white.
void checkBands(const PageCanvas& canvas, std::uint8_t pick) {
    if (canvas.width() == 0)
        return;
    const qint64 span = qint64(std::max(canvas.pageHeight(), 0)) + 2 * kBandRows;
    const int bandTops[] = {0, std::min(canvas.pageHeight(), kCanvasHeight) - kBandRows / 2,
                            int(pick * 97 % span) - kBandRows};
    for (const int top : bandTops) {
        const QImage band = bandBuffer().painted(canvas, top, kBandRows);
        const int margin = 1 + pick % 17;
        const QImage wider = widerBuffer().painted(canvas, top - margin, kBandRows + 2 * margin);
        fuzzCheck(rowsEqual(band, 0, wider, margin, kBandRows),
                  "a band differs from the same rows of a taller paint");
    }
    fuzzCheck(allWhite(bandBuffer().painted(canvas, kCanvasHeight, kBandRows)),
              "rows below the canvas are not white");
    fuzzCheck(allWhite(bandBuffer().painted(canvas, -kBandRows, kBandRows)),
              "rows above the canvas are not white");
}

bool isDark(QRgb p) {
    return qRed(p) + qGreen(p) + qBlue(p) < 300;
}

// The decoded stream shows the page's dark pixels, and nothing else, in its top rows.
void checkDecodedPage(const PageCanvas& canvas, const QByteArray& stream) {
    const EscPosDecoder::Result decoded = EscPosDecoder::decode(stream);
    fuzzCheck(decoded.error.isEmpty(), "the decoder refuses the writer's stream");
    fuzzCheck(decoded.pages.size() == 1, "the stream does not decode to one page");
    const QImage& printed = decoded.pages.front();
    fuzzCheck(printed.width() == canvas.width() && printed.height() >= canvas.pageHeight() &&
                  printed.format() == QImage::Format_Mono,
              "the decoded page has the wrong size or format");
    const QImage page = canvas.pageImage();
    for (int y = 0; y < page.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        // Format_Mono: the leftmost pixel in the most significant bit, 1 for a dark dot.
        const uchar* printedLine = printed.constScanLine(y);
        for (int x = 0; x < page.width(); ++x)
            fuzzCheck(isDark(line[x]) == ((printedLine[x / 8] >> (7 - x % 8) & 1) == 1),
                      "a decoded pixel differs from the page");
    }
}

void checkStream(const PageCanvas& canvas) {
    const int height = canvas.pageHeight();
    if (height <= 0 || height > kMaxSentRows ||
        (canvas.width() > kNarrowWidth && qint64(canvas.width()) * height > kMaxStreamedPixels))
        return;
    ByteArraySink sink;
    fuzzCheck(PrintImage(canvas, sink), "PrintImage failed on a memory sink");
    fuzzCheck(sink.bytes.size() == escPosStreamLength(canvas.width(), height),
              "the stream length differs from escPosStreamLength");
    if (canvas.width() > 0 && qint64(canvas.width()) * height <= kMaxComparedPixels)
        checkDecodedPage(canvas, sink.bytes);
}

} // namespace

// Fontconfig keeps its configuration until the process ends and never frees it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Text needs fonts, which need a GUI application; the arguments are libFuzzer's, not Qt's.
    // The application lives until the process ends: Qt's font caches, freed with it, would
    // otherwise show up as leaks at exit.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "PrintScriptFuzz";
    static char* argv[] = {name, nullptr};
    static const QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const int width = input.takeUint16() % (kMaxFuzzWidth + 1);
    const std::uint8_t pick = input.takeByte();
    const QString script = QString::fromUtf8(input.rest());

    PageCanvas canvas;
    const RenderResult result = canvas.render(script, width, kCanvasHeight);
    fuzzCheck(result.hasCanvas(), "no canvas for a width in range");
    fuzzCheck(result.pageHeight >= 0 && result.pageHeight == canvas.pageHeight(),
              "the page height is negative or not the canvas's");
    fuzzCheck(result.ok() || result.pageHeight == 0, "a failed render has a page height");
    checkBands(canvas, pick);
    checkStream(canvas);
    return 0;
}
