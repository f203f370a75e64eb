#include "print/gui/DriverPrinter.h"

#include "base/MainLog.h"
#include "print/gui/CupsQueue.h"
#include "print/NetworkPrinter.h"
#include "print/PageCanvas.h"
#include "print/PageLimits.h"
#include "print/PrinterList.h"

#include <QBuffer>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace {

// Rows are painted and handed to the printer a band at a time, so a tall page on a wide canvas
// never needs one huge image.
constexpr qint64 kBandPixels = 4 * 1024 * 1024;

// The resolution of the page of a queue that states none (the PDF resolution of Qt Print
// Support, which this agent used before).
constexpr int kUnstatedDpi = 1200;

// ESC/POS receipt printers print 8 dots a millimetre (203 dpi).
constexpr qreal kEscPosDotsPerMm = 8;

QPageLayout pageLayout(const std::optional<CupsPaper>& paper) {
    if (!paper)
        return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    // Exactly the size CUPS names: a receipt roll must not snap to the nearest standard sheet.
    const QPageSize size(paper->sizeMm, QPageSize::Millimeter, paper->media, QPageSize::ExactMatch);
    return QPageLayout(size, QPageLayout::Portrait, paper->marginsMm, QPageLayout::Millimeter);
}

QString jobFailure(const QString& queue, const QString& reason) {
    return queue + QStringLiteral(": ") + reason;
}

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

int DriverPrinter::escPosPageWidth(const std::optional<CupsPaper>& paper) {
    if (!paper)
        return kEscPosDefaultWidth;
    const qreal widthMm = paper->sizeMm.width();
    const qreal marginMm = widthMm >= 80 ? 4 : 5;
    const auto dots = static_cast<int>(std::lround((widthMm - 2 * marginMm) * kEscPosDotsPerMm));
    return dots > 0 ? std::min(dots, PageCanvas::kMaxWidth) : kEscPosDefaultWidth;
}

void DriverPrinter::MyPrint(PageCanvas& canvas, const QString& PrnName, const QString& Info,
                            int ImageW) {
    if (!PrnName.isEmpty())
        selectPrinter(PrnName);
    const QString target = m_selected.isEmpty() ? m_printers.defaultName() : m_selected;
    if (target.isEmpty())
        throw PrintError(QStringLiteral("没有安装打印机，也没有默认打印机"));
    QString problem;
    const std::optional<CupsQueueInfo> queue = cupsQueueInfo(target, problem);
    if (!queue)
        throw PrintError(jobFailure(target, problem));
    if (queue->raw)
        printEscPos(canvas, target, *queue, Info, ImageW);
    else
        printPdf(canvas, target, *queue, Info, ImageW);
}

// The page is made whole before the job is submitted, so a render failure still gives the
// printer its empty page and CUPS's answer to the job is seen.
void DriverPrinter::printPdf(PageCanvas& canvas, const QString& queue, const CupsQueueInfo& info,
                             const QString& script, int imageW) {
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QString failure;
    {
        QPdfWriter writer(&pdf);
        // Device pixels are the printer's own dots.
        writer.setResolution(info.dpi > 0 ? info.dpi : kUnstatedDpi);
        writer.setPageLayout(pageLayout(info.paper));
        QPainter painter;
        if (!painter.begin(&writer))
            throw PrintError(jobFailure(queue, QStringLiteral("无法开始打印页面")));
        const QSize printable = writer.pageLayout().paintRectPixels(writer.resolution()).size();
        try {
            failure = drawPage(canvas, m_log, painter, printable, script, imageW);
        } catch (const std::exception& e) {
            failure = jobFailure(queue, QString::fromLocal8Bit(e.what()));
        }
        if (!painter.end() && failure.isEmpty())
            failure = jobFailure(queue, QStringLiteral("无法完成打印页面"));
    }
    CupsJob job(queue);
    if (!job.begin(CupsJob::Format::Pdf, info.paper ? info.paper->media : QString()) ||
        !job.write(pdf.data().constData(), pdf.data().size()) || !job.finish())
        throw PrintError(jobFailure(queue, job.error()));
    if (!failure.isEmpty())
        throw PrintError(failure);
}

// The receipt printer's own stream, as network printing sends it, for a page as wide as the
// roll prints (the canvas ImageW asks for is far wider than any roll).
void DriverPrinter::printEscPos(PageCanvas& canvas, const QString& queue, const CupsQueueInfo& info,
                                const QString& script, int imageW) {
    const int width = std::min(imageW, escPosPageWidth(info.paper));
    const RenderResult page = canvas.render(script, width, kCanvasHeight);
    if (!page.hasCanvas())
        throw PrintError(page.error);
    if (!page.ok())
        m_log.add(page.error);
    // CUPS takes no empty document, and an empty page is no stream at all.
    if (page.pageHeight <= 0)
        return;
    if (page.pageHeight > PageLimits::kMaxPageRows)
        throw PrintError(jobFailure(queue, NetworkPrinter::tooTallMessage(page.pageHeight)));
    CupsJob job(queue);
    if (!job.begin(CupsJob::Format::Raw) || !PrintImage(canvas, job) || !job.finish())
        throw PrintError(jobFailure(queue, job.error()));
}

QString DriverPrinter::drawPage(PageCanvas& canvas, MainLog& log, QPainter& painter,
                                QSize printable, const QString& info, int imageW) {
    const RenderResult page = canvas.render(info, imageW, kCanvasHeight);
    if (!page.hasCanvas())
        return page.error;
    if (!page.ok())
        log.add(page.error);
    if (page.pageHeight <= 0)
        return {};

    // Whatever lies outside the printable area is lost; there is never a second page.
    const int width = std::min(canvas.width(), printable.width());
    const int height = std::min(page.pageHeight, printable.height());
    if (width <= 0 || height <= 0)
        return {};
    const int bandRows =
        static_cast<int>(std::clamp<qint64>(kBandPixels / std::max(canvas.width(), 1), 1, height));
    QImage band(canvas.width(), bandRows, QImage::Format_RGB32);
    if (band.isNull())
        return QStringLiteral("无法生成 %1 × %2 像素的画布").arg(canvas.width()).arg(bandRows);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int top = 0; top < height; top += bandRows) {
        canvas.paintRows(band, top);
        const int rows = std::min(bandRows, height - top);
        painter.drawImage(QPoint(0, top), band, QRect(0, 0, width, rows));
    }
    return {};
}
