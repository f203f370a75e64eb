#pragma once

#include "print/PrintErrorList.h"

#include <QImage>
#include <QString>

// What an operator sees of a kept job before printing it again: its page as the printer would
// print it, and the facts of the job.
namespace PrintedPreview {

// Pages above this many pixels are shown at a reduced scale (a 576-dot receipt up to about
// 29000 rows is shown dot for dot).
inline constexpr qint64 kMaxPixels = qint64(16) * 1024 * 1024;

struct Page {
    // Format_Grayscale8: each dot black (0) or white (255) by the printer's darkness rule;
    // shrunk by a whole factor, averaging the dots, when the page has more than maxPixels.
    QImage image;
    int pageWidth = 0;  // dots
    int pageHeight = 0; // rows
    QString error;      // why nothing (or only part) of the page can be shown
};

// Renders `script` `width` dots wide on a canvas of its own (as a reprint of the job renders
// it on a fresh canvas) and gives the page as printed.
[[nodiscard]] Page render(const QString& script, int width, qint64 maxPixels = kMaxPixels);

// "打印机 : 192.168.1.50    端口 : 9100    宽度 : 576    失败时间 : 2026/12/21 7:04:41", the
// time in local time as the main log writes it, under `timeLabel` ("打印时间" for a job that
// printed).
[[nodiscard]] QString describe(const PrintErrorRecord& record,
                               const QString& timeLabel = QStringLiteral("失败时间"));

} // namespace PrintedPreview
