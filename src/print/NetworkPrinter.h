#pragma once

#include "base/AppDefaults.h"
#include "base/TcpClient.h"

#include <QString>

class MainLog;
class PageCanvas;

// Network printing: renders a print script on the page canvas and sends the page as ESC/POS
// column raster to a receipt printer over raw TCP (IdTCPClient1). The connection stays open
// after a job; the next job, or closeConnection() at exit, closes it.
class NetworkPrinter final {
public:
    struct Timeouts {
        int connectMs = AppDefaults::kPrinterConnectTimeoutMs;
        int writeMs = TcpClient::kDefaultWriteTimeoutMs;
    };

    // `canvas` (the main window's Image1) and `log` must outlive the printer.
    NetworkPrinter(PageCanvas& canvas, MainLog& log, Timeouts timeouts);
    NetworkPrinter(PageCanvas& canvas, MainLog& log)
        : NetworkPrinter(canvas, log, Timeouts{}) {}
    NetworkPrinter(const NetworkPrinter&) = delete;
    NetworkPrinter& operator=(const NetworkPrinter&) = delete;

    // MyPrintImage: closes the connection of an earlier job, connects to PrinterIP:PrinterPort
    // (the port taken as its low 16 bits), renders Info ImageW dots wide and sends the page.
    // ImageH is accepted and not used (the canvas is always 10000 rows).
    // False, with one main-log line naming the printer and the reason, when the printer cannot
    // be reached, no canvas can be had, or sending breaks off part-way (the job did not print).
    // A script that does not render logs its failure line, sends nothing and returns true.
    [[nodiscard]] bool MyPrintImage(const QString& PrinterIP, const QString& Info, int PrinterPort,
                                    int ImageW, int ImageH);

    // Why a page of `pageHeight` rows, above PageLimits::kMaxPageRows, is not printed. Rows below
    // the canvas are blank paper: such a page is a bad script.
    [[nodiscard]] static QString tooTallMessage(int pageHeight);

    // Closes the printer connection (at program end). Harmless when none is open.
    void closeConnection() { IdTCPClient1.close(); }
    [[nodiscard]] bool isConnected() const { return IdTCPClient1.isConnected(); }

private:
    static constexpr int kCanvasHeight = 10000;

    [[nodiscard]] bool fail(const QString& line);

    PageCanvas& m_canvas;
    MainLog& m_log;
    Timeouts m_timeouts;
    TcpClient IdTCPClient1;
};
