#pragma once

#include "print/DrawOps.h"

// Prepares `text` in `font` for painting with its cell's left edge at x; characters that end left
// of column 0 or start beyond `visibleRight` (page columns) cannot show and are left out of the
// drawn text, which then begins textOffset right of x.
[[nodiscard]] TextShape makeTextShape(const QString& text, const QFont& font, qint64 x,
                                      qint64 visibleRight);

// The shapes of the ten digits in `font`, indexed by digit.
[[nodiscard]] std::vector<TextShape> makeDigitShapes(const QFont& font);
