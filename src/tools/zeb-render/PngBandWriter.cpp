/*
 * Streams an image into a PNG file without holding it whole. The calls must come in the order
 * open(), writeRows() for successive bands, finish(); one deflate stream runs through all of them,
 * so the row data forms a single zlib stream cut into IDAT chunks. The first failure is kept in
 * m_error and reported as false.
 */
#include "PngBandWriter.h"

#include "print/EscPosWriter.h"

#include <QtEndian>

namespace {

constexpr qsizetype kChunkBytes = 1 << 16;

// PNG stores its integers with the high byte first: 800 becomes 00 00 03 20.
QByteArray bigEndian32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

} // namespace

PngBandWriter::PngBandWriter(const QString& path, Kind kind)
    : m_file(path)
    , m_kind(kind) {}

PngBandWriter::~PngBandWriter() {
    if (m_deflating)
        deflateEnd(&m_stream);
}

bool PngBandWriter::fail(const QString& reason) {
    if (m_error.isEmpty())
        m_error = reason;
    return false;
}

// A chunk is length, type, data and CRC. The length counts the data alone, but the CRC covers the
// type too, hence the start at offset 4 and the size plus 4. An empty IEND therefore takes 12
// bytes.
bool PngBandWriter::writeChunk(const char type[4], const QByteArray& data) {
    QByteArray chunk = bigEndian32(quint32(data.size()));
    chunk.append(type, 4);
    chunk.append(data);
    const auto* typed = reinterpret_cast<const Bytef*>(chunk.constData() + 4);
    chunk.append(bigEndian32(quint32(crc32(0, typed, uInt(data.size() + 4)))));
    if (m_file.write(chunk) != chunk.size())
        return fail(m_file.errorString());
    return true;
}

bool PngBandWriter::open(int width, int height) {
    m_width = width;
    m_height = height;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(m_file.errorString());
    if (m_file.write("\x89PNG\r\n\x1a\n", 8) != 8)
        return fail(m_file.errorString());
    // IHDR: width, height, bit depth, colour type (2 RGB, 0 greyscale), deflate, adaptive
    // filtering, no interlace.
    QByteArray header = bigEndian32(quint32(width)) + bigEndian32(quint32(height));
    // The explicit lengths matter: these strings hold zero bytes, at which a plain C-string append
    // would stop.
    header.append(m_kind == Kind::Colour ? "\x08\x02" : "\x01\x00", 2);
    header.append("\x00\x00\x00", 3);
    if (!writeChunk("IHDR", header))
        return false;
    if (deflateInit(&m_stream, Z_DEFAULT_COMPRESSION) != Z_OK)
        return fail(QStringLiteral("cannot start deflate"));
    m_deflating = true;
    m_compressed.resize(kChunkBytes);
    // Black-and-white rows are rounded up to whole bytes: 800 dots take 100 bytes, 801 take 101.
    const qsizetype rowBytes =
        m_kind == Kind::Colour ? 3 * qsizetype(width) : (qsizetype(width) + 7) / 8;
    m_row.resize(1 + rowBytes); // filter type 0 (none), then the row
    return true;
}

bool PngBandWriter::deflateRow(const QByteArray& row, int flush) {
    m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
    m_stream.avail_in = uInt(row.size());
    // Repeats while the output buffer comes back full, since deflate may hold more. If it was
    // filled exactly, the extra call yields nothing and its Z_BUF_ERROR is harmless.
    do {
        m_stream.next_out = reinterpret_cast<Bytef*>(m_compressed.data());
        m_stream.avail_out = uInt(m_compressed.size());
        if (deflate(&m_stream, flush) == Z_STREAM_ERROR)
            return fail(QStringLiteral("deflate failed"));
        const qsizetype produced = m_compressed.size() - m_stream.avail_out;
        if (produced > 0 && !writeChunk("IDAT", m_compressed.left(produced)))
            return false;
    } while (m_stream.avail_out == 0 || (flush == Z_FINISH && m_stream.avail_in > 0));
    return true;
}

bool PngBandWriter::writeRows(const QImage& rows, int count) {
    Q_ASSERT(rows.format() == QImage::Format_RGB32 && rows.width() == m_width);
    // `y` restarts with each band while m_rowsWritten runs on through the page; rows beyond the
    // declared height are ignored.
    for (int y = 0; y < count && m_rowsWritten < m_height; ++y, ++m_rowsWritten) {
        const auto* line = reinterpret_cast<const QRgb*>(rows.constScanLine(y));
        auto* out = reinterpret_cast<uchar*>(m_row.data() + 1);
        m_row[0] = '\0';
        if (m_kind == Kind::Colour) {
            for (int x = 0; x < m_width; ++x, out += 3) {
                out[0] = uchar(qRed(line[x]));
                out[1] = uchar(qGreen(line[x]));
                out[2] = uchar(qBlue(line[x]));
            }
        } else {
            // 1 is white, 0 black; the leftmost pixel in the most significant bit.
            std::fill(out, out + (m_width + 7) / 8, uchar(0));
            // Pixel 10 goes to byte 1 with mask 0x80 >> 2 = 0x20. Unused bits at the end of the
            // row stay 0.
            for (int x = 0; x < m_width; ++x)
                if (!printsDark(line[x]))
                    out[x / 8] = uchar(out[x / 8] | (0x80u >> (x % 8)));
        }
        if (!deflateRow(m_row, Z_NO_FLUSH))
            return false;
    }
    return true;
}

bool PngBandWriter::finish() {
    if (m_rowsWritten != m_height)
        return fail(QStringLiteral("%1 of %2 rows written").arg(m_rowsWritten).arg(m_height));
    if (!deflateRow(QByteArray(), Z_FINISH) || !writeChunk("IEND", QByteArray()))
        return false;
    // QFile buffers its writes, so a full disk may show only here.
    if (!m_file.flush())
        return fail(m_file.errorString());
    m_file.close();
    return true;
}
