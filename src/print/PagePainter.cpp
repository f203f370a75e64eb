/*
 * Rasterises lines, boxes, circles, text, barcodes and QR codes into one horizontal band of a
 * page. The public paint() drops an operation whose rowExtent() misses the visible rows, then
 * dispatches on its type to a paintOp() overload. Shapes are solved row by row as intervals of x,
 * turned into pixel columns and written straight to image memory. Text goes through one QPainter
 * on the same image, created on first use and kept, so its clip and transform are shared between
 * calls. Later operations cover earlier ones, which makes the order of calls significant.
 */
#include "print/PagePainter.h"

#include "print/Code128.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;
// Text further left than this is not drawn: the text engine's fixed-point positions end there.
constexpr qint64 kMaxTextOffset = qint64(1) << 24;

// Merges several lambdas into one visitor for std::visit, so an operation type that no lambda
// accepts is a compile error.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// A closed interval [lo, hi] of x on one pixel row; empty when lo > hi.
struct Interval {
    // Starting inverted makes the first unite() take over both ends, with no special case for an
    // empty interval.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    [[nodiscard]] bool empty() const { return lo > hi; }
    void unite(double a, double b) {
        // This gives the hull, so a gap between the two pieces is filled. That is right for a
        // capsule, which is convex.
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    }
};

// The pixel columns whose centres lie in the closed interval [lo, hi].
std::pair<qint64, qint64> closedColumns(double lo, double hi, int width) {
    // Column i has its centre at i + 0.5, hence the shift by 0.5. The clamp keeps huge or infinite
    // ends within the range of the integer cast, while staying outside the image. The result is
    // half-open: [2.5, 4.5] gives {2, 5}, columns 2 to 4.
    const double first = std::ceil(std::clamp(lo, -2.0, width + 2.0) - 0.5);
    const double last = std::floor(std::clamp(hi, -2.0, width + 2.0) - 0.5);
    return {static_cast<qint64>(first), static_cast<qint64>(last) + 1};
}

// The pixel columns whose centres lie in the open interval (lo, hi).
std::pair<qint64, qint64> openColumns(double lo, double hi, int width) {
    // Unlike closedColumns(), a centre exactly on an end is left out: (2.5, 5.5) gives {3, 5},
    // columns 3 and 4, where the closed form would also take 2 and 5.
    const double first = std::floor(std::clamp(lo, -2.0, width + 2.0) - 0.5) + 1;
    const double last = std::ceil(std::clamp(hi, -2.0, width + 2.0) - 0.5) - 1;
    return {static_cast<qint64>(first), static_cast<qint64>(last) + 1};
}

// A solid round-capped pen stroke: the points within `radius` of the segment a–b. Pixel
// (px, py) is covered when its centre (px + 0.5, py + 0.5) is; the path runs through pixel
// centres for odd widths and between pixels for even ones, so a width w covers w rows.
struct Capsule {
    double ax = 0, ay = 0, bx = 0, by = 0, radius = 0;

    static Capsule of(qint64 x1, qint64 y1, qint64 x2, qint64 y2, int penWidth) {
        // Width 3 at y = 10 is centred on 10.5 with radius 1.5 and covers rows 9 to 11; width 2 is
        // centred on 10.0 with radius 1 and covers rows 9 and 10.
        const double offset = penWidth % 2 == 1 ? 0.5 : 0.0;
        return {x1 + offset, y1 + offset, x2 + offset, y2 + offset, penWidth / 2.0};
    }

    // The x interval of the capsule on the horizontal line at `yc`.
    [[nodiscard]] Interval across(double yc) const {
        // The capsule is the union of two end discs and the rectangle between them, so the row's
        // span is the hull of what each part contributes. A segment of zero length has no
        // direction and is left to the discs alone.
        Interval span;
        addCap(span, ax, ay, yc);
        addCap(span, bx, by, yc);
        const double dx = bx - ax;
        const double dy = by - ay;
        const double length2 = dx * dx + dy * dy;
        if (length2 > 0) {
            // Along the segment: 0 <= (p - a)·d <= |d|²; across it: |(p - a)×d| <= r|d|.
            Interval body{-std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::infinity()};
            // Both conditions are rewritten as coef·x + constant within a range, with yc fixed.
            // Since the segment has length, dx or dy is non-zero and at least one restrict() call
            // replaces the infinite ends.
            const double along = (yc - ay) * dy;
            const double across = (yc - ay) * dx;
            const double reach = radius * std::sqrt(length2);
            restrict(body, dx, along - dx * ax, 0, length2);
            restrict(body, dy, -across - dy * ax, -reach, reach);
            if (!body.empty())
                span.unite(body.lo, body.hi);
        }
        return span;
    }

private:
    void addCap(Interval& span, double cx, double cy, double yc) const {
        const double d = yc - cy;
        // The test keeps the square root's argument from going negative; a row that just touches
        // the disc yields a single point.
        if (d * d <= radius * radius) {
            const double half = std::sqrt(radius * radius - d * d);
            span.unite(cx - half, cx + half);
        }
    }

    // Narrows `span` to the x with low <= coef·x + constant <= high.
    static void restrict(Interval& span, double coef, double constant, double low, double high) {
        // Without an x term the condition holds for the whole row or for none of it. An interval
        // emptied here stays empty in a later call, because max() and min() cannot pull its
        // infinite ends back.
        if (coef == 0) {
            if (constant < low || constant > high)
                span = Interval{};
            return;
        }
        double a = (low - constant) / coef;
        double b = (high - constant) / coef;
        // Dividing by a negative coefficient reverses the inequality, so the ends are put back in
        // order.
        if (a > b)
            std::swap(a, b);
        span.lo = std::max(span.lo, a);
        span.hi = std::min(span.hi, b);
    }
};

int effectivePenWidth(int penWidth) {
    return std::max(penWidth, 1); // 0 draws the thinnest line
}

qint64 halfPen(int penWidth) {
    // The integer division drops the half of an odd width, and odd pens are shifted by half a
    // pixel; the extra 2 rows keep the extent on the generous side of both.
    return effectivePenWidth(penWidth) / 2 + 2;
}

// The page rows a text cell `cellHeight` high starting at y may touch, glyph overhang included.
PagePainter::RowExtent textExtent(qint64 y, int cellHeight) {
    // For y = 100 and a cell 20 high this gives rows [78, 144), so a glyph may reach a full cell
    // height above or below its cell.
    return {y - cellHeight - 2, y + 2 * qint64(cellHeight) + 4};
}

} // namespace

// Must not come out smaller than what paintOp() draws: paint() skips operations by it, and the
// line, box and circle loops take their bounds from it. The sums are done in 64 bits, so
// coordinates near the limits of int do not wrap.
PagePainter::RowExtent PagePainter::rowExtent(const DrawOp& op) {
    return std::visit(Overloaded{
                          [](const LineOp& o) {
                              return RowExtent{std::min(o.y1, o.y2) - halfPen(o.penWidth),
                                               std::max(o.y1, o.y2) + halfPen(o.penWidth) + 1};
                          },
                          [](const BoxOp& o) {
                              return RowExtent{std::min(o.y1, o.y2) - halfPen(o.penWidth),
                                               std::max(o.y1, o.y2) + halfPen(o.penWidth) + 1};
                          },
                          [](const CircleOp& o) {
                              const qint64 r = std::abs(qint64(o.r)) + halfPen(o.penWidth);
                              return RowExtent{o.cy - r, o.cy + r + 1};
                          },
                          [](const TextOp& o) { return textExtent(o.y, o.shape.cellHeight); },
                          [](const BarcodeOp& o) {
                              return RowExtent{o.y, o.y + qint64(o.height)};
                          },
                          [](const QrOp& o) {
                              return RowExtent{o.y, o.y + qint64(o.size)};
                          },
                      },
                      op);
}

// The image is held by reference and its pixel pointer is cached, so the band must outlive this
// object and must not be reassigned meanwhile. The visible rows are the band cut to the canvas:
// firstRow 100, a band height of 50 and a canvas height of 120 leave [100, 120).
PagePainter::PagePainter(QImage& band, int firstRow, int canvasHeight)
    : m_band(band)
    , m_bits(band.bits())
    , m_stride(band.bytesPerLine())
    , m_width(band.width())
    , m_firstRow(firstRow)
    , m_rowBegin(std::max<qint64>(firstRow, 0))
    , m_rowEnd(std::min<qint64>(qint64(firstRow) + band.height(), canvasHeight)) {
    // row() treats the pixels as 32-bit QRgb values, which depends on this format. The check runs
    // in debug builds only.
    Q_ASSERT(band.format() == QImage::Format_RGB32);
}

PagePainter::~PagePainter() = default;

void PagePainter::paint(const DrawOp& op, QImage& band, int firstRow, int canvasHeight) {
    PagePainter painter(band, firstRow, canvasHeight);
    painter.paint(op);
}

void PagePainter::paint(const DrawOp& op) {
    const RowExtent extent = rowExtent(op);
    if (extent.bottom <= m_rowBegin || extent.top >= m_rowEnd)
        return;
    std::visit([this](const auto& o) { paintOp(o); }, op);
}

QRgb* PagePainter::row(qint64 pageRow) const {
    // Offsets count from m_firstRow, not m_rowBegin, because image row 0 belongs to firstRow even
    // when that is negative. The row is not range-checked: callers pass visible rows.
    return reinterpret_cast<QRgb*>(m_bits + (pageRow - m_firstRow) * m_stride);
}

// Clips horizontally only; the caller must have limited pageRow to the visible rows. An inverted
// or fully outside span draws nothing.
void PagePainter::fillSpan(qint64 pageRow, qint64 xBegin, qint64 xEnd, QRgb color) {
    xBegin = std::max<qint64>(xBegin, 0);
    xEnd = std::min<qint64>(xEnd, m_width);
    if (xBegin < xEnd) {
        QRgb* line = row(pageRow);
        std::fill(line + xBegin, line + xEnd, color);
    }
}

QPainter& PagePainter::textPainter() {
    // Operations without text leave the painter uncreated. The translation lets later calls use
    // page coordinates, as the rest of the class does.
    if (!m_painter) {
        m_painter.emplace(&m_band);
        m_painter->translate(0, static_cast<qreal>(-m_firstRow));
        m_painter->setPen(Qt::black);
    }
    return *m_painter;
}

void PagePainter::paintOp(const LineOp& op) {
    const int width = effectivePenWidth(op.penWidth);
    const Capsule stroke = Capsule::of(op.x1, op.y1, op.x2, op.y2, width);
    const RowExtent extent = rowExtent(op);
    // The extent is cut to the visible rows, so even a very long line costs no more steps than the
    // band has rows.
    for (qint64 y = std::max(m_rowBegin, extent.top); y < std::min(m_rowEnd, extent.bottom); ++y) {
        const Interval span = stroke.across(y + 0.5);
        if (!span.empty()) {
            const auto [begin, end] = closedColumns(span.lo, span.hi, m_width);
            fillSpan(y, begin, end, kBlack);
        }
    }
}

void PagePainter::paintOp(const BoxOp& op) {
    const int width = effectivePenWidth(op.penWidth);
    const qint64 left = std::min(op.x1, op.x2), right = std::max(op.x1, op.x2);
    const qint64 top = std::min(op.y1, op.y2), bottom = std::max(op.y1, op.y2);
    const Capsule sides[] = {Capsule::of(left, top, right, top, width),
                             Capsule::of(right, top, right, bottom, width),
                             Capsule::of(right, bottom, left, bottom, width),
                             Capsule::of(left, bottom, left, top, width)};
    const double offset = width % 2 == 1 ? 0.5 : 0.0;
    const RowExtent extent = rowExtent(op);
    for (qint64 y = std::max(m_rowBegin, extent.top); y < std::min(m_rowEnd, extent.bottom); ++y) {
        const double yc = y + 0.5;
        // The white interior lies strictly between the centre lines of the sides, so a box with no
        // width or no height has none. With a pen of 1 and sides at x = 10 and 20, the columns 11
        // to 19 turn white.
        if (yc > top + offset && yc < bottom + offset) {
            const auto [begin, end] = openColumns(left + offset, right + offset, m_width);
            fillSpan(y, begin, end, kWhite);
        }
        // Each side is filled on its own, since one joint interval would blacken the interior too.
        // This comes after the white fill, which reaches under the inner half of the pen.
        for (const Capsule& side : sides) {
            const Interval span = side.across(yc);
            if (!span.empty()) {
                const auto [begin, end] = closedColumns(span.lo, span.hi, m_width);
                fillSpan(y, begin, end, kBlack);
            }
        }
    }
}

void PagePainter::paintOp(const CircleOp& op) {
    const int width = effectivePenWidth(op.penWidth);
    const double offset = width % 2 == 1 ? 0.5 : 0.0;
    const double cx = op.cx + offset, cy = op.cy + offset;
    // A negative radius draws the same circle as its positive counterpart.
    const double radius = std::abs(double(op.r));
    const double outer = radius + width / 2.0;
    const double inner = radius - width / 2.0;
    const RowExtent extent = rowExtent(op);
    for (qint64 y = std::max(m_rowBegin, extent.top); y < std::min(m_rowEnd, extent.bottom); ++y) {
        const double dy = y + 0.5 - cy;
        const double dy2 = dy * dy;
        // The white disc reaches to the middle of the ring; the black drawn next covers its rim.
        if (dy2 < radius * radius) {
            const double half = std::sqrt(radius * radius - dy2);
            const auto [begin, end] = openColumns(cx - half, cx + half, m_width);
            fillSpan(y, begin, end, kWhite);
        }
        if (dy2 > outer * outer)
            continue;
        const double outerHalf = std::sqrt(outer * outer - dy2);
        // Rows that cross the hole need two black pieces, the others one. With radius 10 and pen
        // 2, inner is 9 and outer 11: dy = 0.5 gives two pieces, dy = 9.5 a single one. When the
        // pen is at least as wide as the diameter, inner is not positive and the result is a solid
        // disc.
        if (inner > 0 && dy2 < inner * inner) {
            const double innerHalf = std::sqrt(inner * inner - dy2);
            const auto [lb, le] = closedColumns(cx - outerHalf, cx - innerHalf, m_width);
            fillSpan(y, lb, le, kBlack);
            const auto [rb, re] = closedColumns(cx + innerHalf, cx + outerHalf, m_width);
            fillSpan(y, rb, re, kBlack);
        } else {
            const auto [begin, end] = closedColumns(cx - outerHalf, cx + outerHalf, m_width);
            fillSpan(y, begin, end, kBlack);
        }
    }
}

void PagePainter::drawTextCell(qint64 x, qint64 y, const TextShape& shape, const QRect& clip) {
    const qint64 clipRight = qint64(clip.x()) + clip.width();
    const qint64 overhang = shape.cellHeight; // glyphs may reach a little outside their cell
    const qint64 textX = x + shape.textOffset;
    // Rejecting invisible cells here also avoids creating the painter for them.
    if (shape.text.isEmpty() || x >= clipRight || textX < -kMaxTextOffset ||
        x + shape.cellWidth + overhang <= clip.x() || y - overhang >= clip.y() + clip.height() ||
        y + shape.cellHeight + overhang <= clip.y())
        return;
    QPainter& painter = textPainter();
    // Replaces the clip left by the previous call. The rectangle is in page coordinates, which the
    // painter's translation maps to the band.
    painter.setClipRect(clip);
    // The cell is cut to the clip in 64 bits before its ends are narrowed to int for QRect.
    const qint64 cellLeft = std::max<qint64>(x, clip.x());
    const qint64 cellRight = std::min<qint64>(x + shape.cellWidth, clipRight);
    if (cellLeft < cellRight)
        painter.fillRect(QRect(int(cellLeft), int(y), int(cellRight - cellLeft), shape.cellHeight),
                         Qt::white);
    if (shape.outline) {
        // A whole-pixel translation of points on a 1/64 grid is exact. Filled without smoothing:
        // glyphs are black and white at every size, as the printer prints them.
        const QTransform base = painter.transform();
        // The outline is placed from the top of the cell, whereas drawText() below takes a
        // baseline and so adds the ascent.
        painter.translate(qreal(textX), qreal(y));
        painter.fillPath(*shape.outline, Qt::black);
        // The painter is reused, so a translation left in place would shift the next text.
        painter.setTransform(base);
        return;
    }
    painter.setFont(shape.font);
    painter.drawText(QPoint(int(textX), int(y + shape.ascent)), shape.text);
}

void PagePainter::paintOp(const TextOp& op) {
    const QRect visible(0, int(m_rowBegin), m_width, int(m_rowEnd - m_rowBegin));
    drawTextCell(op.x, op.y, op.shape, visible);
}

PagePainter::Span PagePainter::visibleSpan(qint64 x, qint64 y, qint64 width, qint64 height) const {
    // The span comes out inverted when nothing is visible, so callers check isEmpty() before using
    // its size for an allocation.
    return {std::max<qint64>(x, 0), std::min<qint64>(x + width, m_width),
            std::max<qint64>(y, m_rowBegin), std::min<qint64>(y + height, m_rowEnd)};
}

void PagePainter::paintOp(const BarcodeOp& op) {
    using namespace Code128Layout;
    if (op.width <= 0 || op.height <= 0)
        return;
    const Span span = visibleSpan(op.x, op.y, op.width, op.height);
    if (span.isEmpty())
        return;
    const auto [left, right, top, bottom] = span;
    // One row of the image: white, with the bars spread over the bar area.
    std::vector<QRgb> line(std::size_t(right - left), kWhite);
    const qint64 areaWidth = qint64(op.width) - 2 * kQuietZone;
    const qint64 modules = qint64(op.bars.size());
    // A symbol no wider than its two quiet zones stays white, as does one without bars.
    if (areaWidth > 0 && modules > 0) {
        const qint64 areaLeft = qint64(op.x) + kQuietZone;
        // Offsets are taken from the bar area's own left edge, not from the clipped one, so
        // clipping does not shift the bars.
        for (qint64 x = std::max(left, areaLeft); x < std::min(right, areaLeft + areaWidth); ++x) {
            if (op.bars[std::size_t(moduleAt(x - areaLeft, modules, areaWidth))])
                line[std::size_t(x - left)] = kBlack;
        }
    }
    // The bars stop kTextBand rows above the bottom, and the rows below are cleared for the
    // digits. If the height is smaller than that, the whole symbol is white.
    const qint64 barBottom = qint64(op.y) + op.height - kTextBand;
    for (qint64 y = top; y < bottom; ++y) {
        if (y < barBottom)
            std::copy(line.begin(), line.end(), row(y) + left);
        else
            fillSpan(y, left, right, kWhite);
    }
    const qint64 length = op.digits.size();
    if (length < 2)
        return;
    const qint64 spacing = digitSpacing(op.width, length);
    const qint64 firstDigitX = qint64(op.x) + kQuietZone;
    const qint64 textTop = barBottom + 1;
    const QRect clip(int(left), int(top), int(right - left), int(bottom - top));
    // The digit's value indexes digitShapes, so all ten shapes are required and op.digits must
    // hold only '0' to '9'.
    if (textTop >= bottom || op.digitShapes.size() != 10)
        return;
    const auto draw = [&](qint64 k) {
        const int digit = op.digits.at(k) - '0';
        drawTextCell(firstDigitX + k * spacing, textTop, op.digitShapes[std::size_t(digit)], clip);
    };
    // A digit can show when its cell, glyph overhang included, reaches the clip.
    int reach = 0;
    // Cell height is added because drawTextCell() allows that much overhang to the right of a
    // cell.
    for (const TextShape& shape : op.digitShapes)
        reach = std::max(reach, shape.cellWidth + shape.cellHeight);
    if (spacing == 0) {
        // All digits stand on one another: each one's last occurrence covers its earlier ones,
        // so only those are drawn, in their order.
        if (firstDigitX >= right || firstDigitX + reach <= left)
            return;
        std::vector<qint64> last;
        unsigned seen = 0;
        // Scans backwards with one bit per digit value and stops once all ten are set. For "1213"
        // it collects positions 3, 2, 1; drawing them in reverse restores the order 2, 1, 3, with
        // 3 on top.
        for (qint64 k = length - 1; k >= 0 && seen != 0x3FF; --k) {
            const unsigned bit = 1u << (op.digits.at(k) - '0');
            if ((seen & bit) == 0)
                last.push_back(k);
            seen |= bit;
        }
        std::for_each(last.rbegin(), last.rend(), draw);
        return;
    }
    // Digits k with left - reach < firstDigitX + k * spacing < right, and one more each side.
    const long double a = (static_cast<long double>(left - reach) - firstDigitX) / spacing;
    const long double b = (static_cast<long double>(right) - firstDigitX) / spacing;
    // Taking the smaller and larger quotient also covers a negative spacing. With firstDigitX 10,
    // spacing 20, reach 30 and a clip from 100 to 200, a is 3 and b is 9.5, so k runs from 2 to 11
    // if there are that many digits; drawTextCell() drops the ones that do not reach the clip.
    const qint64 first = std::max<qint64>(0, static_cast<qint64>(std::floor(std::min(a, b))) - 1);
    const qint64 end = std::min<qint64>(length, static_cast<qint64>(std::ceil(std::max(a, b))) + 2);
    for (qint64 k = first; k < end; ++k)
        draw(k);
}

void PagePainter::paintOp(const QrOp& op) {
    if (op.size <= 0 || op.side <= 0)
        return;
    const Span span = visibleSpan(op.x, op.y, op.size, op.size);
    if (span.isEmpty())
        return;
    const auto [left, right, top, bottom] = span;
    // Nearest-neighbour sampling at the target pixel's centre.
    const auto moduleOf = [&op](qint64 offset) {
        // This is floor((offset + 0.5) * side / size) in integers, free of rounding drift. With
        // size 10 and side 4, offset 2 gives 20 / 20 = 1 and offset 9 gives 76 / 20 = 3. An offset
        // below size stays below side, so the index remains inside the matrix.
        return static_cast<std::size_t>(((2 * offset + 1) * op.side) / (2 * qint64(op.size)));
    };
    // The column mapping is the same for each row, so its divisions are done once.
    std::vector<std::size_t> columns(std::size_t(right - left));
    for (qint64 x = left; x < right; ++x)
        columns[std::size_t(x - left)] = moduleOf(x - op.x);
    for (qint64 y = top; y < bottom; ++y) {
        // Modules are stored row by row, side bytes to a row, and a non-zero byte is black.
        const unsigned char* modules =
            op.modules.data() + moduleOf(y - op.y) * std::size_t(op.side);
        QRgb* out = row(y) + left;
        for (std::size_t i = 0; i < columns.size(); ++i)
            out[i] = modules[columns[i]] ? kBlack : kWhite;
    }
}
