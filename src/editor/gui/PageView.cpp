/*
 * Keeps an image of a page's top rows and paints the exposed part of it over white, with the
 * widget's size standing for the whole page.
 */
#include "editor/gui/PageView.h"

#include <QPainter>
#include <QPaintEvent>

#include <algorithm>

PageView::PageView(QWidget* parent)
    : QWidget(parent) {
    resize(0, 0);
}

void PageView::showPage(QImage painted, int rows) {
    m_painted = std::move(painted);
    // A null image or a negative count gives no rows, so hasPage() fails and the widget shrinks to
    // nothing.
    m_rows = m_painted.isNull() ? 0 : std::max(rows, 0);
    resize(hasPage() ? QSize(m_painted.width(), m_rows) : QSize(0, 0));
    update();
}

QImage PageView::pageImage() const {
    if (!hasPage())
        return {};
    if (m_rows == m_painted.height())
        return m_painted;
    // Reached when the heights differ: 200 painted rows of 1000 leave 800 white, while a taller
    // image is cut at m_rows.
    QImage image(m_painted.width(), m_rows, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(QPoint(0, 0), m_painted);
    painter.end();
    return image;
}

void PageView::paintEvent(QPaintEvent* event) {
    if (!hasPage())
        return;
    const QRect exposed = event->rect().intersected(QRect(0, 0, m_painted.width(), m_rows));
    if (exposed.isEmpty())
        return;
    QPainter painter(this);
    painter.fillRect(exposed, Qt::white);
    const QRect painted = exposed.intersected(m_painted.rect());
    if (!painted.isEmpty())
        painter.drawImage(painted.topLeft(), m_painted, painted);
}
