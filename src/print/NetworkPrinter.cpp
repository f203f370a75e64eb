#include "print/NetworkPrinter.h"

#include "base/MainLog.h"
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"
#include "print/PageLimits.h"

#include <chrono>
#include <cstdint>

namespace {

using SteadyClock = std::chrono::steady_clock;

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

int msLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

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

bool NetworkPrinter::failPeer(const QString& reason) {
    return fail(IdTCPClient1.peerName() + QStringLiteral(": ") + reason);
}

bool NetworkPrinter::readStatus(SteadyClock::time_point asked) {
    const auto deadline = asked + std::chrono::milliseconds(m_timeouts.statusMs);
    // Three bytes at most: whatever else a printer sends stays unread.
    char buffer[PrinterStatus::kAnswers];
    QByteArray answers;
    while (answers.size() < PrinterStatus::kAnswers) {
        const TcpClient::ReadResult read =
            IdTCPClient1.read(buffer, PrinterStatus::kAnswers - answers.size(), msLeft(deadline));
        if (read.status == TcpClient::ReadStatus::Data) {
            answers.append(buffer, read.size);
            continue;
        }
        if (read.status == TcpClient::ReadStatus::TimedOut)
            break;
        IdTCPClient1.close();
        return read.status == TcpClient::ReadStatus::Closed
                   ? failPeer(QStringLiteral("the printer closed the connection"))
                   : fail(read.error);
    }
    m_lastStatus = PrinterStatus::fromAnswers(answers);
    return true;
}

bool NetworkPrinter::judgeStatus() {
    if (m_lastStatus->keepsJob())
        return failPeer(m_lastStatus->cause());
    if (!m_lastStatus->wellFormed)
        m_log.add(IdTCPClient1.peerName() +
                  QStringLiteral(": 打印机状态回答无法识别 (%1)，照常打印")
                      .arg(QString::fromLatin1(m_lastStatus->raw.toHex(' '))));
    else if (!m_lastStatus->complete())
        m_log.add(IdTCPClient1.peerName() +
                  QStringLiteral(": 打印机没有及时回答状态查询，照常打印"));
    return true;
}

bool NetworkPrinter::MyPrintImage(const QString& PrinterIP, const QString& Info, int PrinterPort,
                                  int ImageW, int /*ImageH*/, const BeforeSending& beforeSending) {
    IdTCPClient1.close();
    m_lastStatus.reset();
    const auto port = static_cast<std::uint16_t>(PrinterPort);
    if (!IdTCPClient1.connectTo(PrinterIP, port, m_timeouts.connectMs))
        return fail(IdTCPClient1.lastError());

    // The printer answers while the page is rendered.
    const auto asked = SteadyClock::now();
    if (m_askStatus && !IdTCPClient1.writeAll(PrinterStatus::request())) {
        const QString reason = IdTCPClient1.lastError();
        IdTCPClient1.close();
        return fail(reason);
    }

    const RenderResult page = m_canvas.render(Info, ImageW, kCanvasHeight);
    if (!page.hasCanvas())
        return fail(page.error);
    if (!page.ok())
        m_log.add(page.error);
    // Read whatever the page: the port test reports the status it read.
    if (m_askStatus && !readStatus(asked))
        return false;
    if (page.pageHeight <= 0)
        return true;
    if (page.pageHeight > PageLimits::kMaxPageRows)
        return failPeer(tooTallMessage(page.pageHeight));
    if (m_askStatus && !judgeStatus())
        return false;

    if (beforeSending)
        beforeSending();
    TcpClientSink sink(IdTCPClient1);
    if (PrintImage(m_canvas, sink) && sink.flush())
        return true;
    // The printer stopped taking the page: the receipt did not print. The connection is
    // broken, so it is not kept for the next job.
    const QString reason = IdTCPClient1.lastError();
    IdTCPClient1.close();
    return fail(reason + QStringLiteral(" (the page was sent only in part)"));
}
