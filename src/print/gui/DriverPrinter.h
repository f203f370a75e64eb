#pragma once

#include "print/DriverPrinting.h"

#include <QSize>
#include <QString>

#include <optional>

class MainLog;
class PageCanvas;
class PrinterList;
class QPainter;
struct CupsPaper;
struct CupsQueueInfo;

// Driver printing through CUPS: renders a print script on the page canvas and submits it as a
// job of one page, checking every answer of the print system. A queue with a driver gets a PDF
// of the queue's default paper at the printer's resolution, one canvas pixel per printer dot,
// the canvas origin at the top-left corner of the printable area. A raw queue (no driver, the
// usual way to attach an ESC/POS receipt printer) gets the ESC/POS stream network printing
// sends. The selected printer is kept from job to job; until a job names one, it is the
// system's default printer.
class DriverPrinter final : public DriverPrinting {
public:
    // The width of the ESC/POS page for a raw queue that states no paper: 576 dots, the 72 mm
    // an 80 mm receipt printer prints at 203 dpi.
    static constexpr int kEscPosDefaultWidth = 576;

    // `log` and `printers` must outlive the printer.
    DriverPrinter(MainLog& log, const PrinterList& printers);
    DriverPrinter(const DriverPrinter&) = delete;
    DriverPrinter& operator=(const DriverPrinter&) = delete;

    // MyPrint: a non-empty PrnName selects the installed printer of that name, letter case
    // ignored, or the default printer when no printer has that name; an empty PrnName keeps
    // the selection. Renders Info ImageW pixels wide on `canvas` and prints the page; a script
    // that does not render logs its failure line and still gives an empty page (a raw queue is
    // sent nothing for an empty page, as a network printer is not). Throws PrintError when
    // there is no printer, no canvas can be had or CUPS does not take the job, with CUPS's own
    // message; a job that was begun is ended first.
    void MyPrint(PageCanvas& canvas, const QString& PrnName, const QString& Info,
                 int ImageW) override;

    // The printer the next job without a name goes to; empty: the system's default.
    [[nodiscard]] QString selectedPrinter() const { return m_selected; }

    // The width in dots of the ESC/POS page for a raw queue whose paper is `paper`: the paper's
    // width less the margins receipt printers leave (4 mm a side from 80 mm up, 5 mm on
    // narrower rolls), at 8 dots a millimetre; 80 mm gives 576, 58 mm 384, 112 mm 832.
    [[nodiscard]] static int escPosPageWidth(const std::optional<CupsPaper>& paper);

private:
    static constexpr int kCanvasHeight = 10000;

    void selectPrinter(const QString& name);
    void printPdf(PageCanvas& canvas, const QString& queue, const CupsQueueInfo& info,
                  const QString& script, int imageW);
    void printEscPos(PageCanvas& canvas, const QString& queue, const CupsQueueInfo& info,
                     const QString& script, int imageW);
    // Renders and draws the page into the printable area; returns the failure that ends the
    // job, empty when none.
    [[nodiscard]] static QString drawPage(PageCanvas& canvas, MainLog& log, QPainter& painter,
                                          QSize printable, const QString& info, int imageW);

    MainLog& m_log;
    const PrinterList& m_printers;
    QString m_selected;
};
