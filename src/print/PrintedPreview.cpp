/*
 * Turns a print script into a grey image of the dots the printer would put on paper, and describes
 * a job record in one line. The script is rendered on a canvas of its own, the page height is
 * checked, a whole shrink factor is chosen to fit the pixel limit, and the page is then painted in
 * strips and averaged block by block. An empty image means that nothing could be drawn.
 */
#include "print/PrintedPreview.h"

#include "base/LogTime.h"
#include "print/EscPosWriter.h"
#include "print/NetworkPrinter.h"
#include "print/PageCanvas.h"
#include "print/PageLimits.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kChunkRows = 512;

// The smallest whole factor that brings width × height to `maxPixels` or below.
int shrinkFactor(qint64 width, qint64 height, qint64 maxPixels) {
    const qint64 pixels = width * height;
    if (pixels <= maxPixels)
        return 1;
    int factor = static_cast<int>(std::ceil(std::sqrt(double(pixels) / double(maxPixels))));
    // The root ignores the partial blocks at the edges, so the rounded-up size is checked too: 100
    // × 100 with a limit of 2500 starts at 2, gives 51 × 51 = 2601, and moves on to 3.
    while ((width / factor + 1) * (height / factor + 1) > maxPixels)
        ++factor;
    return factor;
}

// Paints the page chunk by chunk and writes each `factor` × `factor` block as the share of its
// dots that print white.
QImage printedImage(const PageCanvas& canvas, int factor) {
    const int width = canvas.width();
    const int height = canvas.pageHeight();
    QImage out((width + factor - 1) / factor, (height + factor - 1) / factor,
               QImage::Format_Grayscale8);
    if (out.isNull())
        return out;
    // A multiple of the factor, so no block straddles two strips and each output row is written
    // once.
    const int chunkRows = kChunkRows * factor;
    QImage rows(width, chunkRows, QImage::Format_RGB32);
    if (rows.isNull())
        return {};
    std::vector<int> dark(size_t(out.width()));
    for (int top = 0; top < height; top += chunkRows) {
        canvas.paintRows(rows, top);
        const int count = std::min(chunkRows, height - top);
        for (int y0 = 0; y0 < count; y0 += factor) {
            std::fill(dark.begin(), dark.end(), 0);
            const int blockRows = std::min(factor, count - y0);
            for (int dy = 0; dy < blockRows; ++dy) {
                const auto* line = reinterpret_cast<const QRgb*>(rows.constScanLine(y0 + dy));
                for (int x = 0; x < width; ++x)
                    dark[size_t(x / factor)] += printsDark(line[x]) ? 1 : 0;
            }
            uchar* target = out.scanLine((top + y0) / factor);
            for (int ox = 0; ox < out.width(); ++ox) {
                const int blockCols = std::min(factor, width - ox * factor);
                const int dots = blockCols * blockRows;
                // Edge blocks divide by the dots they really have. With 9 dots, 3 of them dark,
                // the grey is 255 - 765 / 9 = 170.
                target[ox] = static_cast<uchar>(255 - 255 * dark[size_t(ox)] / dots);
            }
        }
    }
    return out;
}

} // namespace

PrintedPreview::Page PrintedPreview::render(const QString& script, int width, qint64 maxPixels) {
    PageCanvas canvas;
    const RenderResult result = canvas.render(script, width, PrintErrorList::kCanvasHeight);
    Page page;
    page.pageWidth = width;
    page.pageHeight = result.pageHeight;
    page.error = result.error;
    // Tests for a canvas, not for an error: a page that has both is drawn and keeps its error
    // text.
    if (!result.hasCanvas() || result.pageHeight <= 0)
        return page;
    if (result.pageHeight > PageLimits::kMaxPageRows) {
        page.error = NetworkPrinter::tooTallMessage(result.pageHeight);
        return page;
    }
    page.image = printedImage(canvas, shrinkFactor(width, result.pageHeight, maxPixels));
    return page;
}

QString PrintedPreview::describe(const PrintErrorRecord& record, const QString& timeLabel) {
    const PrintJobFields job = PrintErrorList::fieldsOf(record.entry);
    return QStringLiteral("打印机 : %1    端口 : %2    宽度 : %3    %4 : %5")
        .arg(job.address)
        .arg(job.port)
        .arg(job.width)
        .arg(timeLabel)
        .arg(Log::mainLogDateTime(record.failedAt.toLocalTime()));
}
