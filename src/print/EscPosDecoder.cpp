/*
 * Decodes an ESC/POS byte stream, arriving in chunks of any size, into black-and-white page
 * images. feed buffers the bytes and lets decodeCommand take whole commands off the front; bit
 * images gather in the line rows, lineFeed moves those to the page rows, and endPage turns them
 * into an image held until takePages. Status requests queue up separately. The first error is kept
 * and makes later feed and finish calls fail until reset, but pages already finished can still be
 * taken.
 */
#include "print/EscPosDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uchar kEot = 0x04;
constexpr uchar kLf = 0x0a;
constexpr uchar kCr = 0x0d;
constexpr uchar kDle = 0x10;
constexpr uchar kEsc = 0x1b;
constexpr uchar kFs = 0x1c;
constexpr uchar kGs = 0x1d;

// Dots per column of an ESC * mode; 0 for a mode this decoder does not know.
int dotsOfMode(uchar mode) {
    switch (mode) {
    case 0:
    case 1:
        return 8;
    case 32:
    case 33:
        return 24;
    default:
        return 0;
    }
}

void setBit(QByteArray& row, int x) {
    const int byteIndex = x / 8;
    if (row.size() <= byteIndex)
        row.resize(byteIndex + 1, '\0');
    // The leftmost pixel is the top bit, as Format_Mono expects: x = 10 sets 0x20 in byte 1. A row
    // grows only as far as its last dot, so the rows of one line can differ in length.
    row[byteIndex] = static_cast<char>(static_cast<uchar>(row[byteIndex]) | (0x80u >> (x % 8)));
}

QString hexByte(uchar value) {
    return QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0'));
}

} // namespace

bool EscPosDecoder::feed(const char* data, qsizetype size) {
    if (!m_error.isEmpty())
        return false;
    m_pending.append(data, size);
    // Points into m_pending, so nothing decodeCommand calls may change that buffer while the loop
    // runs.
    const auto* bytes = reinterpret_cast<const uchar*>(m_pending.constData());
    qsizetype position = 0;
    for (;;) {
        qsizetype used = 0;
        const Step step = decodeCommand(bytes + position, m_pending.size() - position, used);
        if (step == Step::Failed) {
            m_pending.clear();
            return false;
        }
        // The incomplete command stays in m_pending and is decoded again from its first byte by
        // the next feed, so a decoder must change no state before it returns NeedMore.
        if (step == Step::NeedMore)
            break;
        position += used;
        // Counts whole commands only, so an error message names the byte where the failing command
        // starts.
        m_offset += used;
    }
    m_pending.remove(0, position);
    return true;
}

bool EscPosDecoder::finish() {
    if (!m_error.isEmpty())
        return false;
    if (!m_pending.isEmpty()) {
        (void)failAt(QStringLiteral("the stream ends inside a command"));
        return false;
    }
    // A last line without a line feed and a last page without a cut still count.
    if (!m_lineRows.empty() && !lineFeed())
        return false;
    return endPage();
}

QList<QImage> EscPosDecoder::takePages() {
    return std::exchange(m_pages, {});
}

QByteArray EscPosDecoder::takeStatusRequests() {
    return std::exchange(m_statusRequests, {});
}

void EscPosDecoder::reset() {
    *this = EscPosDecoder(m_limits);
}

// Pages finished before an error are returned together with it; status requests are dropped.
EscPosDecoder::Result EscPosDecoder::decode(const QByteArray& stream, Limits limits) {
    EscPosDecoder decoder(limits);
    if (decoder.feed(stream))
        (void)decoder.finish();
    return {decoder.takePages(), decoder.error()};
}

// Drops the unfinished line and page but leaves m_pages alone. Returns Failed so that a decoder
// can report and leave in one statement.
EscPosDecoder::Step EscPosDecoder::failAt(const QString& reason) {
    m_error = QStringLiteral("ESC/POS stream, byte %1: %2").arg(m_offset).arg(reason);
    m_lineRows.clear();
    m_pageRows.clear();
    return Step::Failed;
}

EscPosDecoder::Step EscPosDecoder::decodeCommand(const uchar* bytes, qsizetype available,
                                                 qsizetype& used) {
    if (available < 1)
        return Step::NeedMore;
    const uchar first = bytes[0];
    if (first == kCr) {
        used = 1;
        return Step::Done;
    }
    if (first == kLf) {
        used = 1;
        return lineFeed() ? Step::Done : Step::Failed;
    }
    if (first == kDle)
        return decodeStatusRequest(bytes, available, used);
    if (first != kEsc && first != kGs && first != kFs)
        return failAt(QStringLiteral("unexpected byte %1").arg(hexByte(first)));
    if (available < 2)
        return Step::NeedMore;
    const uchar second = bytes[1];
    if (first == kEsc && second == '@') { // ESC @: initialise, the line buffer is dropped
        m_lineRows.clear();
        m_lineWidth = 0;
        m_lineSpacing = kDefaultLineSpacing;
        used = 2;
        return Step::Done;
    }
    if (first == kEsc && second == '*')
        return decodeBitImage(bytes, available, used);
    if (first == kGs && second == 'V')
        return decodeCut(bytes, available, used);
    // These commands are recognised so that their parameter is read past; only ESC 3, the line
    // spacing, changes the image.
    const bool oneParameter = (first == kEsc && (second == 'a' || second == 'E' || second == '!' ||
                                                 second == '-' || second == '3')) ||
                              (first == kGs && second == '!') || (first == kFs && second == 'W');
    if (!oneParameter)
        return failAt(QStringLiteral("unknown command %1 %2").arg(hexByte(first), hexByte(second)));
    if (available < 3)
        return Step::NeedMore;
    if (first == kEsc && second == '3')
        m_lineSpacing = bytes[2];
    used = 3;
    return Step::Done;
}

// ESC * m nL nH d1 ... dk: a bit image of nL + 256 nH columns, 1 or 3 bytes each, the top
// dot in the most significant bit.
EscPosDecoder::Step EscPosDecoder::decodeBitImage(const uchar* bytes, qsizetype available,
                                                  qsizetype& used) {
    if (available < 5)
        return Step::NeedMore;
    const int dots = dotsOfMode(bytes[2]);
    if (dots == 0)
        return failAt(QStringLiteral("unknown bit-image mode %1").arg(bytes[2]));
    const int width = bytes[3] + 256 * bytes[4];
    // Checked before the data is there, so an image that is too wide fails on its five header
    // bytes instead of being buffered.
    if (m_lineWidth + width > m_limits.maxWidth)
        return failAt(QStringLiteral("a line of %1 columns is wider than %2")
                          .arg(m_lineWidth + width)
                          .arg(m_limits.maxWidth));
    const int bytesPerColumn = dots / 8;
    // In mode 33, nL = 64 and nH = 2 mean 576 columns of 3 bytes: 5 + 1728 = 1733 bytes.
    const qsizetype size = 5 + qsizetype(width) * bytesPerColumn;
    if (available < size)
        return Step::NeedMore;

    // Images on one line stand side by side with their tops level; an 8-dot image after a 24-dot
    // one fills only the upper 8 rows.
    if (static_cast<int>(m_lineRows.size()) < dots)
        m_lineRows.resize(dots);
    for (int column = 0; column < width; ++column) {
        const uchar* columnBytes = bytes + 5 + qsizetype(column) * bytesPerColumn;
        for (int dot = 0; dot < dots; ++dot) {
            if (columnBytes[dot / 8] & (0x80u >> (dot % 8)))
                setBit(m_lineRows[dot], m_lineWidth + column);
        }
    }
    m_lineWidth += width;
    used = size;
    return Step::Done;
}

// GS V m (m = 0, 1, 48, 49) or GS V m n (m = 65, 66: feed n first): cut, the page ends.
EscPosDecoder::Step EscPosDecoder::decodeCut(const uchar* bytes, qsizetype available,
                                             qsizetype& used) {
    if (available < 3)
        return Step::NeedMore;
    const uchar mode = bytes[2];
    const bool withFeed = mode == 65 || mode == 66;
    if (!withFeed && mode != 0 && mode != 1 && mode != 48 && mode != 49)
        return failAt(QStringLiteral("unknown cut mode %1").arg(mode));
    if (withFeed && available < 4)
        return Step::NeedMore;
    // The line still being built belongs to the page before the cut. Whichever call fails has
    // already set the error.
    if ((!m_lineRows.empty() && !lineFeed()) || !endPage())
        return Step::Failed;
    used = withFeed ? 4 : 3;
    return Step::Done;
}

// DLE EOT n (n = 1 printer, 2 off-line cause, 3 error cause, 4 paper sensor).
EscPosDecoder::Step EscPosDecoder::decodeStatusRequest(const uchar* bytes, qsizetype available,
                                                       qsizetype& used) {
    if (available < 2)
        return Step::NeedMore;
    if (bytes[1] != kEot)
        return failAt(
            QStringLiteral("unknown command %1 %2").arg(hexByte(bytes[0]), hexByte(bytes[1])));
    if (available < 3)
        return Step::NeedMore;
    if (bytes[2] < 1 || bytes[2] > 4)
        return failAt(QStringLiteral("unknown status request %1").arg(bytes[2]));
    if (m_statusRequests.size() >= m_limits.maxHeldRequests)
        return failAt(QStringLiteral("more than %1 status requests wait to be answered")
                          .arg(m_limits.maxHeldRequests));
    m_statusRequests.append(static_cast<char>(bytes[2]));
    used = 3;
    return Step::Done;
}

bool EscPosDecoder::lineFeed() {
    // The taller of image and line spacing counts: 24 rows at spacing 30 gain 6 blank rows, at
    // spacing 0 none. An empty line advances by the spacing alone.
    const int height = std::max(static_cast<int>(m_lineRows.size()), m_lineSpacing);
    if (static_cast<qsizetype>(m_pageRows.size()) + height > m_limits.maxPageHeight) {
        (void)failAt(QStringLiteral("the page is longer than %1 rows").arg(m_limits.maxPageHeight));
        return false;
    }
    m_lineRows.resize(height);
    for (QByteArray& row : m_lineRows)
        m_pageRows.push_back(std::move(row));
    m_pageWidth = std::max(m_pageWidth, m_lineWidth);
    m_lineRows.clear();
    m_lineWidth = 0;
    return true;
}

bool EscPosDecoder::endPage() {
    // A page without image columns, such as line feeds alone or a second cut in a row, yields no
    // image, but its rows are still cleared.
    if (m_pageWidth > 0 && !m_pageRows.empty()) {
        // Counts pages not yet taken, so a caller with a long stream must call takePages between
        // feeds; too many cuts within one feed fail as well.
        if (m_pages.size() >= m_limits.maxHeldPages) {
            (void)failAt(
                QStringLiteral("more than %1 pages wait to be taken").arg(m_limits.maxHeldPages));
            return false;
        }
        QImage page(m_pageWidth, static_cast<int>(m_pageRows.size()), QImage::Format_Mono);
        page.setColorCount(2);
        page.setColor(0, qRgb(255, 255, 255));
        page.setColor(1, qRgb(0, 0, 0));
        page.fill(0);
        for (int y = 0; y < page.height(); ++y) {
            const QByteArray& row = m_pageRows[static_cast<size_t>(y)];
            // A row may be shorter than the scan line, which QImage pads to a multiple of 4 bytes;
            // the rest keeps the white of fill(0).
            std::memcpy(page.scanLine(y), row.constData(),
                        static_cast<size_t>(std::min<qsizetype>(row.size(), page.bytesPerLine())));
        }
        m_pages.append(page);
    }
    m_pageRows.clear();
    m_pageWidth = 0;
    return true;
}
