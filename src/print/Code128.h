#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Code 128 (ISO/IEC 15417) for digit strings: pairs of digits in code set C, an odd last
// digit in code set B after a CODE B switch.

struct Code128Symbol {
    QByteArray modules; // one character per module, 'b' bar, 's' space, left to right
    int checkValue = 0;
    QString error; // the failure message; empty when the content encodes
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// Encodes `content`. Fails on a pair or last character that is not decimal digits (message
// "''%s'' is not a valid integer value" when it is no integer at all), and on a content of
// exactly one character, whose digits cannot be spread under the bars.
[[nodiscard]] Code128Symbol encodeCode128(const QString& content);

// Geometry of the barcode image: the bar area leaves 10 columns on each side and 30 rows at the
// bottom; the digits stand `digitSpacing` apart from x 10, their cells' tops at height - 29.
namespace Code128Layout {
inline constexpr int kQuietZone = 10;
inline constexpr int kTextBand = 30;
// Bar area columns [kQuietZone, width - kQuietZone), rows [0, height - kTextBand).
// The module under bar-area column `column` (0-based), nearest-neighbour spreading of
// `moduleCount` modules over `areaWidth` columns.
[[nodiscard]] qint64 moduleAt(qint64 column, qint64 moduleCount, qint64 areaWidth);
[[nodiscard]] qint64 digitSpacing(qint64 width, qint64 length);
} // namespace Code128Layout

struct Code128Image {
    QImage image;
    QString error;
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// GetCode128Image: the width × height barcode image of `content` with its digits in the dialog
// font at `fontPoints` (points at 96 pixels per inch). Fails as encodeCode128 does, on a font
// size out of range, and on an image above 64 megapixels.
[[nodiscard]] Code128Image GetCode128Image(const QString& content, int width, int height,
                                           int fontPoints);
