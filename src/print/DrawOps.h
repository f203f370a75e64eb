#pragma once

#include <QByteArray>
#include <QFont>
#include <QPainterPath>
#include <QString>

#include <memory>
#include <variant>
#include <vector>

// The draw operations a print script is laid out into: every coordinate resolved, every pen
// width, font and barcode or QR matrix prepared. Painting them is a pure function of the
// operation and the pixel, so any band of rows can be painted alone.

// A straight line of a solid round-capped pen from (x1, y1) to (x2, y2).
struct LineOp {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int penWidth = 1;
};

// A rectangle with corners (x1, y1) and (x2, y2): outline in the pen, inside filled white.
struct BoxOp {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int penWidth = 1;
};

// A circle of radius r around (cx, cy): outline in the pen, inside filled white.
struct CircleOp {
    int cx = 0, cy = 0, r = 0;
    int penWidth = 1;
};

// A text measured and prepared for painting: its cell, and for large sizes its outline
// flattened in its own coordinates and snapped to 1/64 pixel, so that painting it at any whole
// pixel offset gives the same pixels.
struct TextShape {
    QString text; // the part of the text that can reach the canvas
    QFont font;
    qint64 textOffset = 0; // where `text` begins, right of the cell's left edge
    int cellWidth = 0;     // the whole text's advance (for a long text, as far as the canvas)
    int cellHeight = 0;
    int ascent = 0;
    std::shared_ptr<const QPainterPath> outline; // set for large sizes (drawn as paths)
};

// One line of text in the page face, the top-left corner of its cell at (x, y), on a white cell.
struct TextOp {
    int x = 0, y = 0;
    TextShape shape;
};

// A Code 128 image of width × height pixels copied opaquely to (x, y).
struct BarcodeOp {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<bool> bars;             // one per module, true for a bar (packed: long contents)
    QByteArray digits;                  // the content, ASCII digits, written under the bars
    std::vector<TextShape> digitShapes; // for '0' to '9', in the dialog font
};

// A QR code with its quiet zone (side × side module pixels, dark = 1), scaled to size × size
// at (x, y) by nearest-neighbour sampling.
struct QrOp {
    int x = 0, y = 0, size = 0;
    int side = 0;
    std::vector<unsigned char> modules; // row-major, side × side
};

// The modules of a Code 128 module string ('b' bar, 's' space) as BarcodeOp::bars.
[[nodiscard]] inline std::vector<bool> barsOf(const QByteArray& modules) {
    std::vector<bool> bars(static_cast<std::size_t>(modules.size()));
    for (qsizetype i = 0; i < modules.size(); ++i)
        bars[static_cast<std::size_t>(i)] = modules.at(i) == 'b';
    return bars;
}

using DrawOp = std::variant<LineOp, BoxOp, CircleOp, TextOp, BarcodeOp, QrOp>;
