#include "print/NetworkPrinter.h"

#include "base/MainLog.h"
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"
#include "print/PageLimits.h"

#include <cstdint>

namespace {

// The ESC/POS stream goes onto the printer connection in pieces of kPieceBytes: the printer
// sees the same bytes, and a page takes a few system calls instead of one per band and command.
class TcpClientSink final : public ByteSink {
public:
    static constexpr qsizetype kPieceBytes = 16 * 1024;

    explicit TcpClientSink(TcpClient& client)
        : m_client(client) {
        m_pending.reserve(kPieceBytes);
    }
    [[nodiscard]] bool write(const char* data, qsizetype size) override {
        m_pending.append(data, size);
        return m_pending.size() < kPieceBytes || flush();
    }
    // Writes what is held back; false when the write failed.
    [[nodiscard]] bool flush() {
        const bool written = m_client.writeAll(m_pending);
        m_pending.resize(0);
        return written;
    }

private:
    TcpClient& m_client;
    QByteArray m_pending;
};

} // namespace

QString NetworkPrinter::tooTallMessage(int pageHeight) {
    return QStringLiteral("a page of %1 rows is taller than the %2 a receipt can have")
        .arg(pageHeight)
        .arg(PageLimits::kMaxPageRows);
}

NetworkPrinter::NetworkPrinter(PageCanvas& canvas, MainLog& log, Timeouts timeouts)
    : m_canvas(canvas)
    , m_log(log)
    , m_timeouts(timeouts) {
    IdTCPClient1.setWriteTimeoutMs(m_timeouts.writeMs);
}

bool NetworkPrinter::fail(const QString& line) {
    m_log.add(line);
    return false;
}

bool NetworkPrinter::MyPrintImage(const QString& PrinterIP, const QString& Info, int PrinterPort,
                                  int ImageW, int /*ImageH*/) {
    IdTCPClient1.close();
    const auto port = static_cast<std::uint16_t>(PrinterPort);
    if (!IdTCPClient1.connectTo(PrinterIP, port, m_timeouts.connectMs))
        return fail(IdTCPClient1.lastError());

    const RenderResult page = m_canvas.render(Info, ImageW, kCanvasHeight);
    if (!page.hasCanvas())
        return fail(page.error);
    if (!page.ok())
        m_log.add(page.error);
    if (page.pageHeight <= 0)
        return true;
    if (page.pageHeight > PageLimits::kMaxPageRows)
        return fail(IdTCPClient1.peerName() + QStringLiteral(": ") +
                    tooTallMessage(page.pageHeight));

    TcpClientSink sink(IdTCPClient1);
    if (PrintImage(m_canvas, sink) && sink.flush())
        return true;
    // The printer stopped taking the page: the receipt did not print. The connection is
    // broken, so it is not kept for the next job.
    const QString reason = IdTCPClient1.lastError();
    IdTCPClient1.close();
    return fail(reason + QStringLiteral(" (the page was sent only in part)"));
}
