#include "print/TextShape.h"

#include <QFontMetrics>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The text engine draws glyphs from its bitmap cache below this pixel size and as curves above
// it; curves flattened at the device position would depend on the band's offset.
constexpr int kLargeTextPixels = 64;

// Texts up to this many characters are measured whole, kerning included.
constexpr qsizetype kMeasuredWhole = 1024;

// The advance of single characters (a surrogate pair is one), each character measured once:
// a long text repeats few of them.
class CharAdvances final {
public:
    explicit CharAdvances(const QFontMetrics& metrics)
        : m_metrics(metrics) {}
    int of(QStringView character) {
        const char32_t key = character.size() == 2
                                 ? QChar::surrogateToUcs4(character.at(0), character.at(1))
                                 : character.at(0).unicode();
        const auto found = m_cache.constFind(key);
        if (found != m_cache.cend())
            return found.value();
        const int advance = m_metrics.horizontalAdvance(character.toString());
        m_cache.insert(key, advance);
        return advance;
    }

private:
    const QFontMetrics& m_metrics;
    QHash<char32_t, int> m_cache;
};

// Fills in which part of `text` can reach the canvas columns left of `visibleRight` when the
// cell begins at x: the characters from the first that ends right of column 0 to the last that
// begins left of `visibleRight`, with a margin of two em on each side for kerning and overhang.
// Characters outside are passed over by their advances alone.
void takeVisiblePart(TextShape& shape, const QString& text, const QFontMetrics& metrics, qint64 x,
                     qint64 visibleRight, int pixelSize) {
    const qint64 margin = 2 * qint64(pixelSize);
    const qint64 leftLimit = -margin - x; // advances from the cell's left edge
    const qint64 rightLimit = visibleRight - x + margin;
    if (text.size() <= kMeasuredWhole) {
        shape.cellWidth = metrics.horizontalAdvance(text);
        if (shape.cellWidth <= rightLimit) {
            shape.text = text;
            return;
        }
    }
    CharAdvances advances(metrics);
    qint64 advance = 0;
    qsizetype first = -1;
    qsizetype i = 0;
    for (; i < text.size() && advance <= rightLimit;) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const int width = advances.of(QStringView(text).mid(i, length));
        if (first < 0 && advance + width > leftLimit) {
            first = i;
            shape.textOffset = advance;
        }
        advance += width;
        i += length;
    }
    if (first >= 0)
        shape.text = text.mid(first, i - first);
    if (text.size() > kMeasuredWhole)
        shape.cellWidth = int(std::min<qint64>(advance, std::numeric_limits<int>::max()));
}

std::shared_ptr<const QPainterPath> flattenedOutline(const QString& text, const QFont& font,
                                                     int ascent) {
    QPainterPath glyphs;
    glyphs.addText(QPointF(0, ascent), font, text);
    const auto snap = [](qreal v) { return std::round(v * 64) / 64; };
    auto outline = std::make_shared<QPainterPath>();
    outline->setFillRule(Qt::WindingFill);
    for (const QPolygonF& polygon : glyphs.toSubpathPolygons()) {
        QPolygonF snapped;
        snapped.reserve(polygon.size());
        for (const QPointF& p : polygon)
            snapped.append(QPointF(snap(p.x()), snap(p.y())));
        outline->addPolygon(snapped);
        outline->closeSubpath();
    }
    return outline;
}

} // namespace

TextShape makeTextShape(const QString& text, const QFont& font, qint64 x, qint64 visibleRight) {
    const QFontMetrics metrics(font);
    TextShape shape;
    shape.font = font;
    takeVisiblePart(shape, text, metrics, x, visibleRight, font.pixelSize());
    shape.cellHeight = metrics.height();
    shape.ascent = metrics.ascent();
    if (font.pixelSize() >= kLargeTextPixels && !shape.text.isEmpty())
        shape.outline = flattenedOutline(shape.text, font, shape.ascent);
    return shape;
}

std::vector<TextShape> makeDigitShapes(const QFont& font) {
    std::vector<TextShape> shapes;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        shapes.push_back(makeTextShape(QString(QChar(digit)), font, 0, 1));
    return shapes;
}
