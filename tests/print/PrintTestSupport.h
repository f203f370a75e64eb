#pragma once

#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>

// Helpers shared by the print tests.
namespace PrintTest {

// The stream PrintImage gives for `script` rendered `width` dots wide on a canvas of its own.
inline QByteArray expectedStream(const QString& script, int width) {
    PageCanvas canvas;
    const RenderResult page = canvas.render(script, width, 10000);
    ByteArraySink sink;
    if (page.pageHeight > 0) {
        EXPECT_TRUE(PrintImage(canvas, sink));
    }
    return sink.bytes;
}

// The realistic receipt of the benchmarks, with its line breaks removed as a print job's are.
inline QString receiptScript() {
    QFile file(QStringLiteral(ZEB_SOURCE_DIR "/bench/receipt.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString script = QString::fromUtf8(file.readAll());
    script.remove(u'\r');
    script.remove(u'\n');
    return script;
}

// The darkness rule of the printer stream.
inline bool isDark(QRgb p) {
    return (qRed(p) + qGreen(p) + qBlue(p)) / 3 < 100;
}

// Rows [0, rows) of the last render of `canvas`, whatever its page height.
inline QImage paintedRows(const PageCanvas& canvas, int rows) {
    QImage image(canvas.width(), rows, QImage::Format_RGB32);
    canvas.paintRows(image, 0);
    return image;
}

// The bounding box of the dark pixels of `image` (empty when there are none).
inline QRect darkBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isDark(image.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace PrintTest
