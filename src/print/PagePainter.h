#pragma once

#include "print/DrawOps.h"

#include <QImage>
#include <QPainter>

#include <optional>

// Paints draw operations into a band of page rows. A band is a Format_RGB32 image whose row 0
// is page row `firstRow`; every pixel is computed from the page coordinates alone, so bands
// stitched together equal one full-height paint.
class PagePainter final {
public:
    // The page rows [top, bottom) that an operation may touch (conservative).
    struct RowExtent {
        qint64 top = 0;
        qint64 bottom = 0;
    };
    [[nodiscard]] static RowExtent rowExtent(const DrawOp& op);

    // Paints into `band` (Format_RGB32; row 0 is page row `firstRow`), touching only the page
    // rows below `canvasHeight`: the canvas ends there and nothing is drawn beyond it.
    PagePainter(QImage& band, int firstRow, int canvasHeight);
    ~PagePainter();
    PagePainter(const PagePainter&) = delete;
    PagePainter& operator=(const PagePainter&) = delete;

    // Paints one operation over what the band holds.
    void paint(const DrawOp& op);

    // Paints one operation into `band` (convenience for a single image).
    static void paint(const DrawOp& op, QImage& band, int firstRow, int canvasHeight);

private:
    void paintOp(const LineOp& op);
    void paintOp(const BoxOp& op);
    void paintOp(const CircleOp& op);
    void paintOp(const TextOp& op);
    void paintOp(const BarcodeOp& op);
    void paintOp(const QrOp& op);

    // Draws `shape` with its cell's top-left corner at page (x, y) on a white cell, clipped to
    // `clip` (page coordinates, already inside the visible rows).
    // The part of the rectangle (x, y, width, height) that lies in this band and on the canvas.
    struct Span {
        qint64 left, right, top, bottom;
        [[nodiscard]] bool isEmpty() const { return left >= right || top >= bottom; }
    };
    [[nodiscard]] Span visibleSpan(qint64 x, qint64 y, qint64 width, qint64 height) const;
    void drawTextCell(qint64 x, qint64 y, const TextShape& shape, const QRect& clip);
    void fillSpan(qint64 pageRow, qint64 xBegin, qint64 xEnd, QRgb color);
    [[nodiscard]] QRgb* row(qint64 pageRow) const;
    QPainter& textPainter();

    QImage& m_band;
    uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
    int m_width = 0;
    qint64 m_firstRow = 0;
    qint64 m_rowBegin = 0; // visible page rows [m_rowBegin, m_rowEnd)
    qint64 m_rowEnd = 0;
    std::optional<QPainter> m_painter;
};
