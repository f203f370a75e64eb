#pragma once

#include "print/DriverPrinting.h"

#include <QString>

class MainLog;
class PageCanvas;
class PrinterList;
class QPainter;
class QPrinter;

// Driver printing through Qt Print Support (CUPS): renders a print script on the page canvas
// and prints it as one page, one canvas pixel per device pixel of the printer, the canvas
// origin at the top-left corner of the printable area. The selected printer is kept from job
// to job; until a job names one, it is the system's default printer.
class DriverPrinter final : public DriverPrinting {
public:
    // `log` and `printers` must outlive the printer.
    DriverPrinter(MainLog& log, const PrinterList& printers);
    DriverPrinter(const DriverPrinter&) = delete;
    DriverPrinter& operator=(const DriverPrinter&) = delete;

    // MyPrint: a non-empty PrnName selects the installed printer of that name, letter case
    // ignored, or the default printer when no printer has that name; an empty PrnName keeps
    // the selection. Renders Info ImageW pixels wide on `canvas` and prints the page; a script that
    // does not render logs its failure line and still gives an empty page. Throws PrintError when
    // there is no printer, the job cannot be started or finished, or no canvas can be had;
    // a job that was begun is ended first.
    void MyPrint(PageCanvas& canvas, const QString& PrnName, const QString& Info,
                 int ImageW) override;

    // The printer the next job without a name goes to; empty: the system's default.
    [[nodiscard]] QString selectedPrinter() const { return m_selected; }

private:
    static constexpr int kCanvasHeight = 10000;

    void selectPrinter(const QString& name);
    // Renders and draws the page; returns the failure that ends the job, empty when none.
    [[nodiscard]] static QString drawPage(PageCanvas& canvas, MainLog& log, QPainter& painter,
                                          const QPrinter& printer, const QString& info, int imageW);

    MainLog& m_log;
    const PrinterList& m_printers;
    QString m_selected;
};
