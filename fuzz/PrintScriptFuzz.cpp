// A print script from the network: renders it as a network print does, paints bands of the
// page and writes its ESC/POS stream, which is decoded again and compared with the page.
// Input: two bytes pick the width (0 to 4000), one byte picks a band, the rest is the script
// as UTF-8.

#include "FuzzSupport.h"

#include "print/EscPosDecoder.h"
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"
#include "print/PageLimits.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kMaxFuzzWidth = 4000;
constexpr int kCanvasHeight = 10000; // the height every caller renders with
constexpr int kMaxSentRows = PageLimits::kMaxPageRows;
constexpr int kBandRows = 24;
// Pages up to this many pixels are compared with their decoded stream pixel by pixel.
constexpr qint64 kMaxComparedPixels = qint64(1) << 20;

QImage paintedRows(const PageCanvas& canvas, int firstRow, int rowCount) {
    QImage rows(canvas.width(), rowCount, QImage::Format_RGB32);
    canvas.paintRows(rows, firstRow);
    return rows;
}

bool rowsEqual(const QImage& a, int rowA, const QImage& b, int rowB, int count) {
    const auto bytes = static_cast<std::size_t>(a.bytesPerLine());
    for (int r = 0; r < count; ++r)
        if (std::memcmp(a.constScanLine(rowA + r), b.constScanLine(rowB + r), bytes) != 0)
            return false;
    return true;
}

bool allWhite(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xFFFFFF) != 0xFFFFFF)
                return false;
    }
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
        const QImage band = paintedRows(canvas, top, kBandRows);
        const int margin = 1 + pick % 17;
        const QImage wider = paintedRows(canvas, top - margin, kBandRows + 2 * margin);
        fuzzCheck(rowsEqual(band, 0, wider, margin, kBandRows),
                  "a band differs from the same rows of a taller paint");
    }
    fuzzCheck(allWhite(paintedRows(canvas, kCanvasHeight, kBandRows)),
              "rows below the canvas are not white");
    fuzzCheck(allWhite(paintedRows(canvas, -kBandRows, kBandRows)),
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
    fuzzCheck(printed.width() == canvas.width() && printed.height() >= canvas.pageHeight(),
              "the decoded page has the wrong size");
    const QImage page = canvas.pageImage();
    for (int y = 0; y < page.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x)
            fuzzCheck(isDark(line[x]) == (printed.pixelIndex(x, y) == 1),
                      "a decoded pixel differs from the page");
    }
}

void checkStream(const PageCanvas& canvas) {
    const int height = canvas.pageHeight();
    if (height <= 0 || height > kMaxSentRows)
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
