#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class PageCanvas;

// Where the ESC/POS stream goes: the printer connection, a file, a buffer.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all `size` bytes; false when the write failed.
    [[nodiscard]] virtual bool write(const char* data, qsizetype size) = 0;
};

// Collects the stream in memory.
class ByteArraySink final : public ByteSink {
public:
    [[nodiscard]] bool write(const char* data, qsizetype size) override {
        bytes.append(data, size);
        return true;
    }
    QByteArray bytes;
};

// The bytes of a command text: decimal byte values separated by ",", each taken as its low 8
// bits ("27,64" gives ESC @). False when a field is not an integer.
[[nodiscard]] bool commandTextBytes(const QString& s, QByteArray& bytes);

// SendCMDToPrinter: writes the bytes of the command text `s` in one write; an empty `s` writes
// nothing. False when a field is not an integer (nothing written) or the write fails.
[[nodiscard]] bool SendCMDToPrinter(const QString& s, ByteSink& sink);

// SendCMDBytesToPrinter: writes `bytes` as they are. False when the write fails.
[[nodiscard]] bool SendCMDBytesToPrinter(const QByteArray& bytes, ByteSink& sink);

// PrintImage: the whole ESC/POS stream of the rendered page to `sink`: the mode reset, centre
// alignment and zero line spacing, one ESC * 33 column bit image of 24 rows per band
// (pageHeight div 24 + 1 bands), the mode reset again and the partial cut. Nothing when the
// page height is 0. Returns false as soon as a write fails.
[[nodiscard]] bool PrintImage(const PageCanvas& page, ByteSink& sink);

// The same stream for a page bitmap (Format_RGB32 or convertible); its height is the page
// height.
[[nodiscard]] bool PrintImage(const QImage& bitmap, ByteSink& sink);

// The printer's darkness rule: a pixel prints when (R + G + B) div 3 < 100.
[[nodiscard]] inline bool printsDark(QRgb p) {
    return qRed(p) + qGreen(p) + qBlue(p) < 300;
}

// Appends the 3 × width column bytes of the band whose 24 rows start at row `top` of `rows`
// (Format_RGB32). Only the first `validRows` rows count; the rest print white. A pixel prints
// when (R + G + B) div 3 < 100.
void appendBandColumns(const QImage& rows, int top, int validRows, QByteArray& out);

// The stream's length for a page `width` dots wide and `height` rows high.
[[nodiscard]] constexpr qint64 escPosStreamLength(qint64 width, qint64 height) {
    return 23 + 6 + (height / 24 + 1) * (3 * width + 7) + 23 + 4;
}
