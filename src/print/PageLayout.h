#pragma once

#include "print/DrawOps.h"

#include <QString>

#include <stop_token>
#include <vector>

// The layout pass of a print script: the script is read line by line and command by command
// (the positioning rules, the conversions in their order, the page-height table) into draw
// operations, without painting anything.
struct PageLayout {
    std::vector<DrawOp> ops;
    int pageHeight = 0;   // 0 after a failure
    QString failureLine;  // "<script line>:<message>", empty on success
    int penWidth = 1;     // the canvas pen width after the script (or up to the failure)
    bool stopped = false; // `stop` was requested before the end: the layout is incomplete
};

// Lays out `info` for a canvas `canvasWidth` pixels wide. `penWidth` is the width the canvas pen
// has from the previous render; a negative size leaves it as it stands. Never throws: a malformed
// field, a bad barcode or QR content or an out-of-range font size ends the layout with its failure
// line and height 0. A stop requested through `stop` ends it between two lines (a long script
// laid out on a worker that no longer needs it).
[[nodiscard]] PageLayout layoutScript(const QString& info, int penWidth, int canvasWidth,
                                      std::stop_token stop = {});
