#include "print/EscPosWriter.h"

#include "base/MyFunctions.h"
#include "print/PageCanvas.h"

#include <algorithm>
#include <functional>

namespace {

constexpr int kBandRows = 24;
// Painting works on several bands at once; this many pixels bound the buffer.
constexpr qint64 kPaintPixels = qint64(1) << 20;

// ESC @, ESC a 0, ESC E 0, GS ! 0, ESC ! 0 + FS W 0, ESC - 0, GS ! 0.
const QString kModeReset[] = {QStringLiteral("27,64"),           QStringLiteral("27,97,0"),
                              QStringLiteral("27,69,0"),         QStringLiteral("29,33,0"),
                              QStringLiteral("27,33,0,28,87,0"), QStringLiteral("27,45,0"),
                              QStringLiteral("29,33,0")};

bool sendModeReset(ByteSink& sink) {
    for (const QString& command : kModeReset)
        if (!SendCMDToPrinter(command, sink))
            return false;
    return true;
}

// The image that holds band b's rows and the row of that image where the band begins.
struct BandRows {
    const QImage* image = nullptr;
    int top = 0;
};
using BandSource = std::function<BandRows(qint64 band)>;

// The stream of a page `width` wide and `height` high whose bands `bandRows` provides.
bool writeStream(int width, int height, const BandSource& bandRows, ByteSink& sink) {
    if (height <= 0)
        return true;
    // ESC a 1 (centre), ESC 3 0 (line spacing 0).
    if (!sendModeReset(sink) || !SendCMDToPrinter(QStringLiteral("27,97,1"), sink) ||
        !SendCMDToPrinter(QStringLiteral("27,51,0"), sink))
        return false;
    // ESC * 33 nL nH: a 24-dot double-density bit image of `width` columns.
    QByteArray band;
    if (!commandTextBytes(QStringLiteral("27,42,33,%1,%2").arg(width % 256).arg(width / 256), band))
        return false;
    const qsizetype headerSize = band.size();
    const qint64 bandCount = height / kBandRows + 1;
    for (qint64 b = 0; b < bandCount; ++b) {
        band.resize(headerSize);
        const int validRows = int(std::clamp<qint64>(height - b * kBandRows, 0, kBandRows));
        if (width > 0) {
            const BandRows rows = bandRows(b);
            if (rows.image == nullptr)
                return false;
            appendBandColumns(*rows.image, rows.top, validRows, band);
        }
        band.append("\r\n");
        if (!SendCMDBytesToPrinter(band, sink))
            return false;
    }
    // GS V 66 60: feed to the cutting position plus 60 units and cut, one point left uncut.
    return sendModeReset(sink) && SendCMDToPrinter(QStringLiteral("29,86,66,60"), sink);
}

inline unsigned darkBit(QRgb p) {
    return printsDark(p) ? 1u : 0u;
}

} // namespace

bool commandTextBytes(const QString& s, QByteArray& bytes) {
    bytes.clear();
    if (s.isEmpty())
        return true;
    for (const QStringView field : QStringView(s).split(u',')) {
        std::int32_t value = 0;
        if (!Text::tryStrToInt(field.toString(), value))
            return false;
        bytes.append(static_cast<char>(value & 0xFF));
    }
    return true;
}

bool SendCMDToPrinter(const QString& s, ByteSink& sink) {
    QByteArray bytes;
    if (!commandTextBytes(s, bytes))
        return false;
    return bytes.isEmpty() || sink.write(bytes.constData(), bytes.size());
}

bool SendCMDBytesToPrinter(const QByteArray& bytes, ByteSink& sink) {
    return bytes.isEmpty() || sink.write(bytes.constData(), bytes.size());
}

void appendBandColumns(const QImage& rows, int top, int validRows, QByteArray& out) {
    const int width = rows.width();
    const qsizetype start = out.size();
    out.resize(start + 3 * qsizetype(width));
    auto* columns = reinterpret_cast<unsigned char*>(out.data() + start);
    const int rowCount = std::clamp(validRows, 0, kBandRows);
    // Byte k of a column holds rows 8k to 8k + 7, the upper row in the most significant bit.
    for (int k = 0; k < 3; ++k) {
        const QRgb* lines[8] = {};
        int count = 0;
        for (; count < 8 && 8 * k + count < rowCount; ++count)
            lines[count] = reinterpret_cast<const QRgb*>(rows.constScanLine(top + 8 * k + count));
        unsigned char* byte = columns + k;
        if (count == 8) {
            for (int x = 0; x < width; ++x, byte += 3) {
                // Most of a receipt is white: eight white pixels make a zero byte.
                if ((lines[0][x] & lines[1][x] & lines[2][x] & lines[3][x] & lines[4][x] &
                     lines[5][x] & lines[6][x] & lines[7][x] & 0xFFFFFF) == 0xFFFFFF) {
                    *byte = 0;
                    continue;
                }
                *byte = static_cast<unsigned char>(
                    darkBit(lines[0][x]) << 7 | darkBit(lines[1][x]) << 6 |
                    darkBit(lines[2][x]) << 5 | darkBit(lines[3][x]) << 4 |
                    darkBit(lines[4][x]) << 3 | darkBit(lines[5][x]) << 2 |
                    darkBit(lines[6][x]) << 1 | darkBit(lines[7][x]));
            }
            continue;
        }
        for (int x = 0; x < width; ++x, byte += 3) {
            unsigned bits = 0;
            for (int r = 0; r < count; ++r)
                bits |= darkBit(lines[r][x]) << (7 - r);
            *byte = static_cast<unsigned char>(bits);
        }
    }
}

bool PrintImage(const PageCanvas& page, ByteSink& sink) {
    // Paint several bands at a time into one buffer, bounded whatever the page height.
    // No more rows than the page has: the buffer is filled white before each paint.
    const int width = page.width();
    const qint64 bandsPerPaint =
        std::clamp<qint64>(kPaintPixels / (std::max(width, 1) * qint64(kBandRows)), 1,
                           page.pageHeight() / kBandRows + 1);
    QImage rows;
    const BandSource paintedBands = [&](qint64 b) -> BandRows {
        const qint64 slot = b % bandsPerPaint;
        if (slot == 0) {
            if (rows.isNull())
                rows = QImage(width, int(bandsPerPaint * kBandRows), QImage::Format_RGB32);
            if (rows.isNull())
                return {};
            page.paintRows(rows, int(b * kBandRows));
        }
        return {&rows, int(slot * kBandRows)};
    };
    return writeStream(width, page.pageHeight(), paintedBands, sink);
}

bool PrintImage(const QImage& bitmap, ByteSink& sink) {
    const QImage page = bitmap.convertToFormat(QImage::Format_RGB32);
    const BandSource pageBands = [&page](qint64 b) { return BandRows{&page, int(b * kBandRows)}; };
    return writeStream(page.width(), page.height(), pageBands, sink);
}
