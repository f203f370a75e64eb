#include "print/gui/DriverPrinter.h"

#include "base/MainLog.h"
#include "print/gui/PrinterResolution.h"
#include "print/PageCanvas.h"
#include "print/PrinterList.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>

namespace {

// Rows are painted and handed to the printer a band at a time, so a tall page on a wide canvas
// never needs one huge image.
constexpr qint64 kBandPixels = 4 * 1024 * 1024;

} // namespace

DriverPrinter::DriverPrinter(MainLog& log, const PrinterList& printers)
    : m_log(log)
    , m_printers(printers) {}

void DriverPrinter::selectPrinter(const QString& name) {
    const QStringList installed = m_printers.names();
    const auto match = std::find_if(installed.cbegin(), installed.cend(), [&](const QString& n) {
        return n.compare(name, Qt::CaseInsensitive) == 0;
    });
    m_selected = match != installed.cend() ? *match : QString();
}

void DriverPrinter::MyPrint(PageCanvas& canvas, const QString& PrnName, const QString& Info,
                            int ImageW) {
    if (!PrnName.isEmpty())
        selectPrinter(PrnName);
    const QString target = m_selected.isEmpty() ? m_printers.defaultName() : m_selected;
    if (target.isEmpty())
        throw PrintError(QStringLiteral("No printer is installed and there is no default printer"));
    const QPrinterInfo info = QPrinterInfo::printerInfo(target);
    if (info.isNull())
        throw PrintError(target + QStringLiteral(": the printer is not installed"));

    // Device pixels are the printer's own dots, not screen pixels nor the PDF's 1200 dpi.
    QPrinter printer(info, QPrinter::HighResolution);
    if (const int dpi = printerResolution(target); dpi > 0)
        printer.setResolution(dpi);
    printer.setFullPage(false); // the painter's origin is the printable area's corner
    printer.setCopyCount(1);
    QPainter painter;
    if (!painter.begin(&printer))
        throw PrintError(target + QStringLiteral(": the print job could not be started"));
    QString failure;
    try {
        failure = drawPage(canvas, m_log, painter, printer, Info, ImageW);
    } catch (const std::exception& e) {
        failure = target + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
    }
    const bool ended = painter.end();
    if (!failure.isEmpty())
        throw PrintError(failure);
    if (!ended || printer.printerState() == QPrinter::Error)
        throw PrintError(target + QStringLiteral(": the print job could not be finished"));
}

QString DriverPrinter::drawPage(PageCanvas& canvas, MainLog& log, QPainter& painter,
                                const QPrinter& printer, const QString& info, int imageW) {
    const RenderResult page = canvas.render(info, imageW, kCanvasHeight);
    if (!page.hasCanvas())
        return page.error;
    if (!page.ok())
        log.add(page.error);
    if (page.pageHeight <= 0)
        return {};

    // Whatever lies outside the printable area is lost; there is never a second page.
    const QRect printable = printer.pageRect(QPrinter::DevicePixel).toRect();
    const int width = std::min(canvas.width(), printable.width());
    const int height = std::min(page.pageHeight, printable.height());
    if (width <= 0 || height <= 0)
        return {};
    const int bandRows =
        static_cast<int>(std::clamp<qint64>(kBandPixels / std::max(canvas.width(), 1), 1, height));
    QImage band(canvas.width(), bandRows, QImage::Format_RGB32);
    if (band.isNull())
        return QStringLiteral("No canvas of %1 × %2 pixels").arg(canvas.width()).arg(bandRows);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int top = 0; top < height; top += bandRows) {
        canvas.paintRows(band, top);
        const int rows = std::min(bandRows, height - top);
        painter.drawImage(QPoint(0, top), band, QRect(0, 0, width, rows));
    }
    return {};
}
