#include "print/TextShape.h"

#include <QFontMetrics>

#include <cmath>

namespace {

// The text engine draws glyphs from its bitmap cache below this pixel size and as curves above
// it; curves flattened at the device position would depend on the band's offset.
constexpr int kLargeTextPixels = 64;

// How much of `text` can reach the canvas: the prefix whose advance stays left of
// `visibleRight`, with a margin of two em for kerning and overhang.
QString visiblePart(const QString& text, const QFontMetrics& metrics, int textAdvance, qint64 x,
                    qint64 visibleRight, int pixelSize) {
    const qint64 limit = visibleRight - x + 2 * qint64(pixelSize);
    // Short texts are measured whole; long ones char by char, whose advances cannot overflow.
    if (text.size() <= 1024 && textAdvance <= limit)
        return text;
    qint64 advance = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (advance > limit)
            return text.left(i);
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        advance += metrics.horizontalAdvance(text.mid(i, pair ? 2 : 1));
        if (pair)
            ++i;
    }
    return text;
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
    shape.cellWidth = metrics.horizontalAdvance(text);
    shape.text = visiblePart(text, metrics, shape.cellWidth, x, visibleRight, font.pixelSize());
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
