/*
 * Keeps the last laid-out page as draw operations and paints rows of it on demand. render() drops
 * the old page, lays the script out through layoutScript() and stores the operations, size and pen
 * width; paintRows() then replays those operations into the caller's image, and pageImage() does
 * so for the whole page. Call render() before the other two, which only read what it stored.
 */
#include "print/PageCanvas.h"

#include "print/PageLayout.h"
#include "print/PagePainter.h"

RenderResult PageCanvas::render(const QString& info, int imageW, int imageH, std::stop_token stop) {
    RenderResult result;
    // Dropped before any check, so each early return below leaves an empty page and not the
    // previous one.
    m_ops.clear();
    m_pageHeight = 0;
    if (imageW < 0 || imageW > kMaxWidth || imageH < 0) {
        m_width = 0;
        m_height = 0;
        result.outcome = RenderResult::Outcome::NoCanvas;
        result.error = QStringLiteral("无法生成 %1 × %2 像素的页面 (宽度必须是 0 到 %3)")
                           .arg(imageW)
                           .arg(imageH)
                           .arg(kMaxWidth);
        return result;
    }
    m_width = imageW;
    m_height = imageH;
    PageLayout layout = layoutScript(info, m_penWidth, imageW, std::move(stop));
    if (layout.stopped) {
        result.outcome = RenderResult::Outcome::Stopped;
        result.error = QStringLiteral("the render was stopped");
        return result;
    }
    // Taken over after a failed script too, with the width reached by then; only the returns above
    // keep the old one.
    m_penWidth = layout.penWidth;
    m_ops = std::move(layout.ops);
    m_pageHeight = layout.pageHeight;
    result.pageHeight = layout.pageHeight;
    if (!layout.failureLine.isEmpty()) {
        result.outcome = RenderResult::Outcome::ScriptFailed;
        result.error = std::move(layout.failureLine);
    }
    return result;
}

void PageCanvas::paintRows(QImage& target, int firstRow, std::stop_token stop) const {
    Q_ASSERT(target.width() == m_width && target.format() == QImage::Format_RGB32);
    if (target.isNull())
        return;
    // New QImage pixels are uninitialised and a reused image still holds old rows, so white must
    // come first.
    target.fill(Qt::white);
    PagePainter painter(target, firstRow, m_height);
    // The stop is looked at now and then: a look costs more than a small operation.
    constexpr size_t kOpsBetweenLooks = 256;
    for (size_t i = 0; i < m_ops.size(); ++i) {
        // With 600 operations the looks fall at 0, 256 and 512; a stop already requested leaves
        // plain white rows.
        if (i % kOpsBetweenLooks == 0 && stop.stop_requested())
            return;
        painter.paint(m_ops[i]);
    }
}

QImage PageCanvas::pageImage() const {
    if (m_pageHeight <= 0 || m_width <= 0)
        return {};
    QImage image(m_width, m_pageHeight, QImage::Format_RGB32);
    // QImage is null when its memory cannot be had; the caller then gets that null image.
    if (!image.isNull())
        paintRows(image, 0);
    return image;
}
