#pragma once

#include <QFile>
#include <QImage>
#include <QString>

#include <zlib.h>

// Writes a PNG file row band by row band, so that a page of any height costs only one band of
// memory: the rows go through deflate into IDAT chunks as they come.
class PngBandWriter final {
public:
    enum class Kind {
        Colour,        // 8-bit RGB: the page's pixels as they are
        BlackAndWhite, // 1-bit greyscale: the dots the printer prints ((R + G + B) div 3 < 100)
    };

    PngBandWriter(const QString& path, Kind kind);
    ~PngBandWriter();
    PngBandWriter(const PngBandWriter&) = delete;
    PngBandWriter& operator=(const PngBandWriter&) = delete;

    // Creates the file and writes the header of a `width` × `height` image.
    [[nodiscard]] bool open(int width, int height);
    // Appends the first `count` rows of `rows` (Format_RGB32, `width` wide).
    [[nodiscard]] bool writeRows(const QImage& rows, int count);
    // Ends the image; false when fewer rows than its height were written or a write failed.
    [[nodiscard]] bool finish();
    [[nodiscard]] QString errorString() const { return m_error; }

private:
    [[nodiscard]] bool writeChunk(const char type[4], const QByteArray& data);
    [[nodiscard]] bool deflateRow(const QByteArray& row, int flush);
    [[nodiscard]] bool fail(const QString& reason);

    QFile m_file;
    Kind m_kind;
    int m_width = 0;
    int m_height = 0;
    int m_rowsWritten = 0;
    z_stream m_stream{};
    bool m_deflating = false;
    QByteArray m_row;
    QByteArray m_compressed;
    QString m_error;
};
