/*
 * Sends one receipt page to a network printer over TCP, or probes whether a printer would take
 * one. A job runs in a fixed order: connect, ask for the status, render, read the answers, check
 * the page height, judge the status, send. The page passes from the canvas through PrintImage into
 * a buffering sink and on to the connection. Failures go to the report callback as one line and
 * come back as false, either leaving the connection for an orderly close or dropping it at once.
 * abort() may come from another thread while a job runs.
 */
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
    // A threshold, not a maximum: the write that reaches it goes out whole. At 576 columns a band
    // takes 5 + 1728 + 2 = 1735 bytes, so after the 29 opening bytes the tenth band brings the
    // buffer to 17379 and sends it.
    static constexpr qsizetype kPieceBytes = 16 * 1024;

    explicit TcpClientSink(TcpClient& client)
        : m_client(client) {
        m_pending.reserve(kPieceBytes);
    }
    // True may only mean that the bytes were buffered, so the caller must end with flush() or the
    // tail of the page, with the cut, stays here.
    [[nodiscard]] bool write(const char* data, qsizetype size) override {
        m_pending.append(data, size);
        return m_pending.size() < kPieceBytes || flush();
    }
    // Writes what is held back; false when the write failed.
    [[nodiscard]] bool flush() {
        const bool written = m_client.writeAll(m_pending);
        // Unlike clear(), this keeps the reserved capacity for the next piece.
        m_pending.resize(0);
        return written;
    }

private:
    TcpClient& m_client;
    QByteArray m_pending;
};

// Rounds down to whole milliseconds and gives 0, not a negative number, once the deadline has
// passed.
int msLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

// Uses a connection of its own and no NetworkPrinter object, so HeldJobs can run it on a worker.
// Without askStatus, a successful connect alone means that the printer takes jobs.
NetworkPrinter::ProbeResult NetworkPrinter::probe(const QString& address, int port, bool askStatus,
                                                  const Timeouts& timeouts) {
    TcpClient client;
    client.setWriteTimeoutMs(timeouts.writeMs);
    if (!client.connectTo(address, static_cast<std::uint16_t>(port), timeouts.connectMs))
        return {false, client.lastError()};
    const auto closing = [&client, &timeouts](ProbeResult result) {
        client.closeGracefully(timeouts.closeMs);
        return result;
    };
    if (!askStatus)
        return closing({true, {}});
    if (!client.writeAll(PrinterStatus::request()))
        return closing({false, client.lastError()});
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeouts.statusMs);
    char buffer[256];
    PrinterStatus status;
    // The answers may arrive in several reads, which share one deadline; a timeout keeps those
    // already read.
    while (status.answers() < PrinterStatus::kAnswers) {
        const TcpClient::ReadResult read = client.read(buffer, sizeof buffer, msLeft(deadline));
        if (read.status == TcpClient::ReadStatus::TimedOut)
            break;
        if (read.status != TcpClient::ReadStatus::Data)
            return closing({false, client.peerName() + QStringLiteral(": 打印机关闭了连接")});
        status.read(QByteArray::fromRawData(buffer, read.size));
    }
    // As for a job: only a status that keeps the job keeps it; no answer lets it go out.
    if (status.keepsJob())
        return closing({false, client.peerName() + QStringLiteral(": ") + status.cause()});
    return closing({true, {}});
}

QString NetworkPrinter::tooTallMessage(int pageHeight) {
    return QStringLiteral("页面有 %1 行，超过小票最多的 %2 行")
        .arg(pageHeight)
        .arg(PageLimits::kMaxPageRows);
}

// The log is captured by reference and must outlive this object. Lines are added on the thread
// that runs the job, so HeldJobs' workers use the callback constructor instead.
NetworkPrinter::NetworkPrinter(PageCanvas& canvas, MainLog& log, Timeouts timeouts)
    : NetworkPrinter(
          canvas, [&log](const QString& line) { log.add(line); }, timeouts) {}

NetworkPrinter::NetworkPrinter(PageCanvas& canvas, Report report, Timeouts timeouts)
    : m_canvas(canvas)
    , m_report(std::move(report))
    , m_timeouts(timeouts) {
    IdTCPClient1.setWriteTimeoutMs(m_timeouts.writeMs);
}

void NetworkPrinter::abort() {
    // The flag first: a connection made after the shutdown below looks at it before sending.
    m_aborted = true;
    IdTCPClient1.shutdown();
}

// Leaves the connection open; MyPrintImage closes it in order afterwards.
bool NetworkPrinter::fail(const QString& line) {
    m_report(line);
    return false;
}

bool NetworkPrinter::failPeer(const QString& reason) {
    return fail(IdTCPClient1.peerName() + QStringLiteral(": ") + reason);
}

// Callers build the reason from peerName() or lastError() before the close here.
bool NetworkPrinter::failBroken(const QString& reason) {
    IdTCPClient1.close();
    return fail(reason);
}

// The time runs from the request, not from this call: if statusMs were 500 and rendering took 300
// ms, 200 ms would remain. A timeout still returns true with the answers so far; false means the
// connection broke.
bool NetworkPrinter::readStatus(SteadyClock::time_point asked) {
    const auto deadline = asked + std::chrono::milliseconds(m_timeouts.statusMs);
    // Whatever else the printer sends meanwhile is read too, and dropped.
    char buffer[256];
    PrinterStatus status;
    while (status.answers() < PrinterStatus::kAnswers) {
        const TcpClient::ReadResult read =
            IdTCPClient1.read(buffer, sizeof buffer, msLeft(deadline));
        if (read.status == TcpClient::ReadStatus::Data) {
            status.read(QByteArray::fromRawData(buffer, read.size));
            continue;
        }
        if (read.status == TcpClient::ReadStatus::TimedOut)
            break;
        return read.status == TcpClient::ReadStatus::Closed
                   ? failBroken(IdTCPClient1.peerName() + QStringLiteral(": 打印机关闭了连接"))
                   : failBroken(read.error);
    }
    m_lastStatus = status;
    return true;
}

// Needs a readStatus() that returned true, since m_lastStatus is empty otherwise. Unreadable,
// absent or partial answers are reported but do not stop the job.
bool NetworkPrinter::judgeStatus() {
    if (m_lastStatus->keepsJob())
        return failPeer(m_lastStatus->cause());
    if (!m_lastStatus->wellFormed())
        m_report(IdTCPClient1.peerName() +
                 QStringLiteral(": 打印机状态回答无法识别 (%1)，照常打印")
                     .arg(QString::fromLatin1(m_lastStatus->raw.toHex(' '))));
    else if (m_lastStatus->answers() == 0)
        m_report(IdTCPClient1.peerName() +
                 QStringLiteral(": 打印机没有及时回答状态查询，照常打印"));
    else if (!m_lastStatus->complete())
        m_report(IdTCPClient1.peerName() +
                 QStringLiteral(": 打印机只及时回答了 %1 项状态查询，照常打印")
                     .arg(m_lastStatus->answers()));
    return true;
}

bool NetworkPrinter::MyPrintImage(const QString& PrinterIP, const QString& Info, int PrinterPort,
                                  int ImageW, int /*ImageH*/, const BeforeSending& beforeSending) {
    IdTCPClient1.close();
    m_lastStatus.reset();
    m_pageRefused = false;
    const bool printed = printJob(PrinterIP, Info, PrinterPort, ImageW, beforeSending);
    // A broken connection is dropped where it broke; this one ends in order.
    IdTCPClient1.closeGracefully(m_timeouts.closeMs);
    return printed;
}

bool NetworkPrinter::printJob(const QString& PrinterIP, const QString& Info, int PrinterPort,
                              int ImageW, const BeforeSending& beforeSending) {
    const auto port = static_cast<std::uint16_t>(PrinterPort);
    if (!IdTCPClient1.connectTo(PrinterIP, port, m_timeouts.connectMs))
        return fail(IdTCPClient1.lastError());
    if (m_aborted)
        return failBroken(IdTCPClient1.peerName() + QStringLiteral(": 程序关闭，打印中止"));

    // The printer answers while the page is rendered.
    const auto asked = SteadyClock::now();
    if (m_askStatus && !IdTCPClient1.writeAll(PrinterStatus::request()))
        return failBroken(IdTCPClient1.lastError());

    const RenderResult page = m_canvas.render(Info, ImageW, kCanvasHeight);
    if (!page.hasCanvas())
        return fail(page.error);
    // An error that still left a canvas is reported, and the job goes on with what was rendered.
    if (!page.ok())
        m_report(page.error);
    // Read whatever the page: the port test reports the status it read.
    if (m_askStatus && !readStatus(asked))
        return false;
    // An empty page counts as printed: no page bytes are sent and beforeSending is not called.
    if (page.pageHeight <= 0)
        return true;
    // Comes before the status is judged, so a page that is too tall is refused as such even if the
    // printer is out of paper. HeldJobs then releases the job instead of trying it at every tick.
    if (page.pageHeight > PageLimits::kMaxPageRows) {
        m_pageRefused = true;
        return failPeer(tooTallMessage(page.pageHeight));
    }
    if (m_askStatus && !judgeStatus())
        return false;
    return sendPage(beforeSending);
}

bool NetworkPrinter::sendPage(const BeforeSending& beforeSending) {
    if (beforeSending)
        beforeSending();
    TcpClientSink sink(IdTCPClient1);
    // The order matters: flush() sends the remainder that PrintImage left in the sink, and only
    // then can sending be finished. HeldJobs::causeWord searches for the Chinese words in the
    // failure text below, so the two must change together.
    if (PrintImage(m_canvas, sink) && sink.flush() &&
        IdTCPClient1.finishSending(m_timeouts.stallMs))
        return true;
    // The printer did not take the whole page: the receipt did not print.
    return failBroken(IdTCPClient1.lastError() + QStringLiteral(" (小票只发出了一部分)"));
}
