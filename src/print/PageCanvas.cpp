#include "print/PageCanvas.h"

#include "print/PageLayout.h"
#include "print/PagePainter.h"

RenderResult PageCanvas::render(const QString& info, int imageW, int imageH) {
    RenderResult result;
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
    PageLayout layout = layoutScript(info, m_penWidth, imageW);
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

void PageCanvas::paintRows(QImage& target, int firstRow) const {
    Q_ASSERT(target.width() == m_width && target.format() == QImage::Format_RGB32);
    if (target.isNull())
        return;
    target.fill(Qt::white);
    PagePainter painter(target, firstRow, m_height);
    for (const DrawOp& op : m_ops)
        painter.paint(op);
}

QImage PageCanvas::pageImage() const {
    if (m_pageHeight <= 0 || m_width <= 0)
        return {};
    QImage image(m_width, m_pageHeight, QImage::Format_RGB32);
    if (!image.isNull())
        paintRows(image, 0);
    return image;
}
