#include "print/gui/CupsQueue.h"

#include "base/SystemError.h"

#include <QScopeGuard>

#include <cmath>
#include <cups/cups.h>

namespace {

// The model cupsd gives a queue that has no driver.
constexpr char kRawModel[] = "Local Raw Printer";

QString lastCupsError() {
    return QString::fromUtf8(cupsLastErrorString());
}

int defaultResolution(cups_dest_t* dest, cups_dinfo_t* info) {
    ipp_attribute_t* attribute =
        cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution");
    if (attribute == nullptr)
        return 0;
    int yResolution = 0;
    ipp_res_t units = IPP_RES_PER_INCH;
    const int xResolution = ippGetResolution(attribute, 0, &yResolution, &units);
    const int dpi =
        units == IPP_RES_PER_CM ? static_cast<int>(std::lround(xResolution * 2.54)) : xResolution;
    return dpi > 0 ? dpi : 0;
}

// CUPS gives lengths in hundredths of a millimetre.
qreal millimetres(int hundredths) {
    return hundredths / 100.0;
}

// The name of the queue's default paper: the queue's own "media" option, else the printer's
// "media-default". cupsGetDestMediaDefault() is not used: without the option it answers Letter
// whatever the printer's default is.
const char* defaultMediaName(cups_dest_t* dest, cups_dinfo_t* info) {
    if (const char* media = cupsGetOption("media", dest->num_options, dest->options))
        return media;
    if (info == nullptr)
        return nullptr;
    ipp_attribute_t* attribute = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "media");
    return attribute != nullptr ? ippGetString(attribute, 0, nullptr) : nullptr;
}

// The paper `name` with the size and margins the queue's driver states for it.
std::optional<CupsPaper> driverPaper(cups_dest_t* dest, cups_dinfo_t* info, const char* name) {
    cups_size_t size{};
    if (info == nullptr || name == nullptr ||
        !cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, dest, info, name, CUPS_MEDIA_FLAGS_DEFAULT,
                                &size) ||
        size.width <= 0 || size.length <= 0)
        return std::nullopt;
    return CupsPaper{QString::fromUtf8(size.media),
                     QSizeF(millimetres(size.width), millimetres(size.length)),
                     QMarginsF(millimetres(size.left), millimetres(size.top),
                               millimetres(size.right), millimetres(size.bottom))};
}

// A paper known by its name only (a raw queue has no driver to state sizes and margins): a
// PWG name ("om_roll-58mm_58x3276mm") or a legacy or PPD name ("A4", "Letter").
std::optional<CupsPaper> namedPaper(const char* name) {
    if (name == nullptr || *name == '\0')
        return std::nullopt;
    const pwg_media_t* media = pwgMediaForPWG(name);
    if (media == nullptr)
        media = pwgMediaForLegacy(name);
    if (media == nullptr)
        media = pwgMediaForPPD(name);
    if (media == nullptr || media->width <= 0 || media->length <= 0)
        return std::nullopt;
    return CupsPaper{QString::fromUtf8(name),
                     QSizeF(millimetres(media->width), millimetres(media->length)), QMarginsF()};
}

} // namespace

std::optional<CupsQueueInfo> cupsQueueInfo(const QString& name, QString& error) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.toUtf8().constData(), nullptr);
    if (dest == nullptr) {
        error = SystemError::beside(QStringLiteral("找不到这台打印机"), lastCupsError());
        return std::nullopt;
    }
    const auto freeDest = qScopeGuard([dest] { cupsFreeDests(1, dest); });
    CupsQueueInfo queue;
    const char* model = cupsGetOption("printer-make-and-model", dest->num_options, dest->options);
    queue.raw = model != nullptr && qstrcmp(model, kRawModel) == 0;
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    const auto freeInfo = qScopeGuard([info] {
        if (info != nullptr)
            cupsFreeDestInfo(info);
    });
    if (info != nullptr)
        queue.dpi = defaultResolution(dest, info);
    const char* media = defaultMediaName(dest, info);
    queue.paper = driverPaper(dest, info, media);
    if (!queue.paper)
        queue.paper = namedPaper(media);
    return queue;
}

CupsJob::CupsJob(QString queue)
    : m_queue(std::move(queue)) {}

CupsJob::~CupsJob() {
    cancel();
}

bool CupsJob::begin(Format format, const QString& media) {
    const QByteArray queue = m_queue.toUtf8();
    cups_option_t* options = nullptr;
    int optionCount = 0;
    if (!media.isEmpty())
        optionCount = cupsAddOption("media", media.toUtf8().constData(), optionCount, &options);
    m_jobId = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), nullptr, optionCount, options);
    cupsFreeOptions(optionCount, options);
    if (m_jobId == 0)
        return fail();
    const char* mimeType = format == Format::Pdf ? CUPS_FORMAT_PDF : CUPS_FORMAT_RAW;
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), m_jobId, nullptr, mimeType, 1) !=
        HTTP_STATUS_CONTINUE)
        return fail();
    m_documentOpen = true;
    return true;
}

bool CupsJob::write(const char* data, qsizetype size) {
    if (!m_documentOpen)
        return false;
    if (size > 0 && cupsWriteRequestData(CUPS_HTTP_DEFAULT, data, static_cast<size_t>(size)) !=
                        HTTP_STATUS_CONTINUE)
        return fail();
    return true;
}

bool CupsJob::finish() {
    if (!m_documentOpen)
        return false;
    m_documentOpen = false;
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, m_queue.toUtf8().constData()) >
        IPP_STATUS_OK_EVENTS_COMPLETE)
        return fail();
    m_jobId = 0; // the job is the scheduler's now
    return true;
}

bool CupsJob::fail() {
    m_error = SystemError::beside(QStringLiteral("打印作业失败"), lastCupsError());
    cancel();
    return false;
}

void CupsJob::cancel() {
    if (m_jobId == 0)
        return;
    const QByteArray queue = m_queue.toUtf8();
    // The default connection may be half-way through sending the document: the job is
    // cancelled on a connection of its own first, so no part of it is printed.
    if (http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(),
                                    1, 30'000, nullptr)) {
        cupsCancelJob2(http, queue.constData(), m_jobId, 0);
        httpClose(http);
    }
    if (m_documentOpen)
        (void)cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData());
    m_documentOpen = false;
    m_jobId = 0;
}
