#include "editor/gui/PageView.h"

#include "print/PageCanvas.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

PageView::PageView(QWidget* parent)
    : QWidget(parent) {
    resize(0, 0);
}

void PageView::showPage(const PageCanvas* canvas, int rows) {
    m_canvas = canvas;
    m_rows = canvas && canvas->width() > 0 ? std::max(rows, 0) : 0;
    resize(hasPage() ? QSize(canvas->width(), m_rows) : QSize(0, 0));
    update();
}

QImage PageView::pageImage() const {
    if (!hasPage())
        return {};
    QImage image(m_canvas->width(), m_rows, QImage::Format_RGB32);
    if (!image.isNull())
        m_canvas->paintRows(image, 0);
    return image;
}

void PageView::paintEvent(QPaintEvent* event) {
    if (!hasPage())
        return;
    const QRect exposed = event->rect().intersected(QRect(0, 0, m_canvas->width(), m_rows));
    if (exposed.isEmpty())
        return;
    QImage band(m_canvas->width(), exposed.height(), QImage::Format_RGB32);
    if (band.isNull())
        return;
    m_canvas->paintRows(band, exposed.top());
    QPainter painter(this);
    painter.drawImage(QPoint(0, exposed.top()), band);
}
