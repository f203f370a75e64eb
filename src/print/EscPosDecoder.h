#pragma once

#include "print/PageLimits.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <vector>

// Decodes the ESC/POS raster stream that the agent sends to a receipt printer back into page
// images, one per cut: ESC @, ESC a, ESC E, ESC !, ESC -, ESC 3, GS !, FS W (settings, read and
// passed over), ESC * bit images (modes 0, 1: 8 dots; 32, 33: 24 dots; one column is one
// pixel), CR and LF (a line feed moves down by the line's image height or the line spacing,
// whichever is larger), GS V (cut; the page ends) and the real-time status requests DLE EOT n
// (n = 1 to 4), which a printer answers at once (takeStatusRequests()). Bytes may arrive in any
// chunks.
//
// The decoder trusts nothing it reads: a bit image wider than Limits::maxWidth, a page longer
// than Limits::maxPageHeight or any other byte is an error; it then ignores further input
// until reset(). It holds at most one command's bytes, one page being built and
// Limits::maxHeldPages finished pages.
class EscPosDecoder final {
public:
    struct Limits {
        int maxWidth = 8192; // columns of one bit image
        // Rows of one page: every page the agent prints, in its whole bands.
        int maxPageHeight = PageLimits::kMaxPrintedRows;
        int maxHeldPages = 16;      // pages decoded and not yet taken
        int maxHeldRequests = 1024; // status requests decoded and not yet taken
    };

    struct Result {
        QList<QImage> pages;
        QString error; // empty when the whole stream was understood
    };

    EscPosDecoder() = default;
    explicit EscPosDecoder(Limits limits)
        : m_limits(limits) {}

    // Decodes `size` bytes that follow the bytes fed before. Complete pages are handed out by
    // takePages(). False once the stream is in error (see error()).
    [[nodiscard]] bool feed(const char* data, qsizetype size);
    [[nodiscard]] bool feed(const QByteArray& bytes) {
        return feed(bytes.constData(), bytes.size());
    }
    // The end of the stream: a page that holds rows but was never cut is handed out as well.
    // False when the stream is in error or ends inside a command.
    [[nodiscard]] bool finish();

    // The pages completed so far (Format_Mono, white 0 and black 1), oldest first; they are
    // removed from the decoder.
    [[nodiscard]] QList<QImage> takePages();
    // The n of each DLE EOT n decoded so far, oldest first; they are removed from the decoder.
    [[nodiscard]] QByteArray takeStatusRequests();
    // What was wrong with the stream, naming the byte offset; empty while it is sound.
    [[nodiscard]] QString error() const { return m_error; }
    // Forgets everything, the error included.
    void reset();

    // Decodes a whole stream at once.
    [[nodiscard]] static Result decode(const QByteArray& stream, Limits limits);
    [[nodiscard]] static Result decode(const QByteArray& stream) {
        return decode(stream, Limits{});
    }

private:
    // Outcome of decoding the command at the start of the pending bytes.
    enum class Step { Done, NeedMore, Failed };

    [[nodiscard]] Step decodeCommand(const uchar* bytes, qsizetype available, qsizetype& used);
    [[nodiscard]] Step decodeBitImage(const uchar* bytes, qsizetype available, qsizetype& used);
    [[nodiscard]] Step decodeCut(const uchar* bytes, qsizetype available, qsizetype& used);
    [[nodiscard]] Step decodeStatusRequest(const uchar* bytes, qsizetype available,
                                           qsizetype& used);
    [[nodiscard]] Step failAt(const QString& reason);
    [[nodiscard]] bool lineFeed();
    [[nodiscard]] bool endPage();

    static constexpr int kDefaultLineSpacing = 30; // ESC 2, the printers' usual 1/6 inch

    Limits m_limits;
    QByteArray m_pending;   // bytes of an incomplete command
    qsizetype m_offset = 0; // stream offset of m_pending's first byte
    QString m_error;
    int m_lineSpacing = kDefaultLineSpacing; // ESC 3 n; ESC @ restores the default
    // The page so far: rows of packed bits, most significant bit leftmost; and the line being
    // built (its images side by side) before the line feed places it.
    std::vector<QByteArray> m_pageRows;
    std::vector<QByteArray> m_lineRows;
    int m_lineWidth = 0;
    int m_pageWidth = 0;
    QList<QImage> m_pages;
    QByteArray m_statusRequests;
};
