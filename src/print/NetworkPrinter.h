#pragma once

#include "base/AppDefaults.h"
#include "base/TcpClient.h"
#include "print/PrinterStatus.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

class MainLog;
class PageCanvas;

// Network printing: renders a print script on the page canvas and sends the page as ESC/POS
// column raster to a receipt printer over raw TCP (IdTCPClient1), one connection per job.
//
// A job counts as printed only once the printer's TCP has acknowledged the last byte of the
// page; until then the bytes may still sit in this computer's socket buffers, and a printer
// that hangs up or stops reading would lose them without a word. The job then ends its side of
// the connection, reads what the printer sent and closes: a connection closed with unread
// bytes ends in a reset, which makes the printer throw away what it has not yet printed.
//
// The printer's bytes are not looked at unless status requests are switched on
// (setAskStatus(true), the setting PrinterStatus=1): each job then asks for the printer's
// status on its own connection before its page goes out (see PrinterStatus), and a printer
// that reports itself off line, its cover open, no paper or an error does not get the job.
class NetworkPrinter final {
public:
    struct Timeouts {
        int connectMs = AppDefaults::kPrinterConnectTimeoutMs;
        int writeMs = TcpClient::kDefaultWriteTimeoutMs;
        int statusMs = 300; // all three status answers, from the request on
        // The longest time the printer may acknowledge no byte of a page that has been written.
        int stallMs = TcpClient::kDefaultWriteTimeoutMs;
        // How long the printer of a finished job gets to end the connection (what it sends is
        // read and dropped meanwhile, off the caller's thread) before its socket closes anyway;
        // the next job does not wait for it.
        int closeMs = 1000;
        // How often the printer of held jobs is tried again (AutoReprint=1).
        int heldRetryMs = 10'000;
    };
    // Runs once per job, before the first byte of its page is written.
    using BeforeSending = std::function<void()>;
    // Receives the printer's main-log lines, on the thread that prints.
    using Report = std::function<void(const QString& line)>;

    // `canvas` (the main window's Image1) and `log` must outlive the printer.
    NetworkPrinter(PageCanvas& canvas, MainLog& log, Timeouts timeouts);
    NetworkPrinter(PageCanvas& canvas, MainLog& log)
        : NetworkPrinter(canvas, log, Timeouts{}) {}
    // A printer for a worker thread: its lines go to `report`, which passes them on to the log's
    // thread. `canvas` must outlive the printer.
    NetworkPrinter(PageCanvas& canvas, Report report, Timeouts timeouts);
    NetworkPrinter(const NetworkPrinter&) = delete;
    NetworkPrinter& operator=(const NetworkPrinter&) = delete;

    // MyPrintImage: connects to PrinterIP:PrinterPort (the port taken as its low 16 bits),
    // renders Info ImageW dots wide, sends the page, waits until the printer has acknowledged
    // its last byte and closes the connection. ImageH is accepted and not used (the canvas is
    // always 10000 rows).
    // False, with one main-log line naming the printer and the reason, when the printer cannot
    // be reached, no canvas can be had, the printer does not take the whole page (a reset, a
    // hang-up, a write failure, no acknowledgement for Timeouts::stallMs) or the printer's
    // status keeps the job.
    // A script that does not render logs its failure line, sends nothing and returns true.
    [[nodiscard]] bool MyPrintImage(const QString& PrinterIP, const QString& Info, int PrinterPort,
                                    int ImageW, int ImageH,
                                    const BeforeSending& beforeSending = {});

    // Why a page of `pageHeight` rows, above PageLimits::kMaxPageRows, is not printed. Rows below
    // the canvas are blank paper: such a page is a bad script.
    [[nodiscard]] static QString tooTallMessage(int pageHeight);

    // Whether a printer takes jobs, without a page: what a probe found.
    struct ProbeResult {
        bool takesJobs = false;
        QString reason; // the main-log line of why not ("192.168.1.50:9100: 打印机缺纸")
    };
    // Connects to `address`:`port` and, with `askStatus`, asks the status and judges it as a job
    // would; then closes. Touches nothing shared: any thread may probe.
    [[nodiscard]] static ProbeResult probe(const QString& address, int port, bool askStatus,
                                           const Timeouts& timeouts);

    // The last job failed for its page (too tall), not for the printer: sending it again
    // cannot help.
    [[nodiscard]] bool pageRefused() const { return m_pageRefused; }

    void setAskStatus(bool ask) { m_askStatus = ask; }
    [[nodiscard]] bool asksStatus() const { return m_askStatus; }
    [[nodiscard]] const Timeouts& timeouts() const { return m_timeouts; }
    // What the printer of the last job said; nothing when it was not asked or not reached.
    [[nodiscard]] const std::optional<PrinterStatus>& lastStatus() const { return m_lastStatus; }

    // From another thread, while a job prints (the program closes): the job ends at once, as
    // one its printer broke off, and so does every later job of this printer.
    void abort();

    // Closes a printer connection left open (at program end). Harmless when none is open.
    void closeConnection() { IdTCPClient1.close(); }
    [[nodiscard]] bool isConnected() const { return IdTCPClient1.isConnected(); }

private:
    static constexpr int kCanvasHeight = 10000;

    [[nodiscard]] bool fail(const QString& line);
    [[nodiscard]] bool failPeer(const QString& reason);
    // The connection broke: dropped at once, the job failed with `reason`.
    [[nodiscard]] bool failBroken(const QString& reason);
    // Sends the rendered page and waits until the printer has it all.
    [[nodiscard]] bool sendPage(const BeforeSending& beforeSending);
    // Connects, asks the status, renders and sends: the job up to the graceful close.
    [[nodiscard]] bool printJob(const QString& PrinterIP, const QString& Info, int PrinterPort,
                                int ImageW, const BeforeSending& beforeSending);
    // Reads the answers to the status request sent at `asked`; false when the connection
    // ended meanwhile (the job cannot go out).
    [[nodiscard]] bool readStatus(std::chrono::steady_clock::time_point asked);
    // False, with the cause in the main log, when the status read keeps the job; a status that
    // cannot be read or did not come in time gets its line and lets the job go out.
    [[nodiscard]] bool judgeStatus();

    PageCanvas& m_canvas;
    Report m_report;
    Timeouts m_timeouts;
    std::atomic<bool> m_aborted{false};
    bool m_askStatus = false;
    bool m_pageRefused = false;
    std::optional<PrinterStatus> m_lastStatus;
    TcpClient IdTCPClient1;
};
