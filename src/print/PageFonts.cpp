#include "print/PageFonts.h"

#include <cstdlib>

namespace PageFonts {

std::optional<int> pixelSizeForPoints(int points) {
    if (points == 0)
        points = kDefaultPoints;
    if (points < -kMaxPoints || points > kMaxPoints)
        return std::nullopt;
    const int magnitude = std::abs(points);
    return (magnitude * 96 + 36) / 72;
}

QString sizeOutOfRangeMessage(int points) {
    return QStringLiteral("字号 %1 超出范围 (最大 %2 磅)").arg(points).arg(kMaxPoints);
}

static QFont makeFont(const QString& family, int pixelSize) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    // Black-and-white glyphs fitted to the pixel grid: a smoothed one-pixel stroke at a
    // fractional position becomes two half-grey columns, which the printer's darkness rule
    // drops, so small text would print with strokes missing.
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QFont pageFont(int pixelSize) {
    return makeFont(QStringLiteral("WenQuanYi Micro Hei"), pixelSize);
}

QFont dialogFont(int pixelSize) {
    return makeFont(QStringLiteral("DejaVu Sans"), pixelSize);
}

} // namespace PageFonts
