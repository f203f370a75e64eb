#pragma once

#include <QFont>
#include <QString>

#include <optional>

// The two faces a page uses and the point-to-pixel rule. Fonts are set by pixel size, so a
// page looks the same whatever the screen's resolution.
namespace PageFonts {

// The main window's font size, used when a script line gives -1.
inline constexpr int kDefaultPoints = 9;
// Larger sizes are refused: a glyph cache for them would be unbounded, and no receipt needs them.
inline constexpr int kMaxPoints = 1000;

// The script line's size as a font size in points: -1 gives the default size.
[[nodiscard]] constexpr int linePoints(int size) {
    return size == -1 ? kDefaultPoints : size;
}

// Pixel height of the characters (without internal leading) for `points` at 96 pixels per
// inch: round(points × 96 / 72). 0 gives the default size; a negative size is taken by its
// magnitude. Empty when |points| is above kMaxPoints.
[[nodiscard]] std::optional<int> pixelSizeForPoints(int points);

// The failure message for a font size that pixelSizeForPoints refuses.
[[nodiscard]] QString sizeOutOfRangeMessage(int points);

// The page face ("微软雅黑", substituted by WenQuanYi Micro Hei) at `pixelSize`.
[[nodiscard]] QFont pageFont(int pixelSize);

// The dialog face (DejaVu Sans) of the barcode digits at `pixelSize`.
[[nodiscard]] QFont dialogFont(int pixelSize);

} // namespace PageFonts
