#include "print/HeldJobs.h"

#include "base/MainLog.h"
#include "print/PageCanvas.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

QString printerKey(const QString& address, int port) {
    return address + u':' + QString::number(port);
}

} // namespace

HeldJobs::HeldJobs(PrintErrorList& list, MainLog& log, PrintedFn printed)
    : m_list(list)
    , m_log(log)
    , m_printedFn(std::move(printed)) {
    QObject::connect(&m_list, &PrintErrorList::changed, &m_context, [this] {
        if (m_countChanged)
            m_countChanged(count());
    });
}

HeldJobs::~HeldJobs() {
    stop();
    m_workers.waitForDone();
}

QString HeldJobs::printerOf(const PrintJobFields& job) {
    return printerKey(job.address, job.port);
}

QString HeldJobs::causeWord(const QString& reason) {
    static const QList<std::pair<QString, QString>> kWords = {
        {QStringLiteral("缺纸"), QStringLiteral("缺纸")},
        {QStringLiteral("盖打开"), QStringLiteral("盖打开")},
        {QStringLiteral("出错"), QStringLiteral("出错")},
        {QStringLiteral("离线"), QStringLiteral("离线")},
        {QStringLiteral("小票只发出了一部分"), QStringLiteral("没有收完小票")},
        {QStringLiteral("sent only in part"), QStringLiteral("没有收完小票")}, // kept lists
    };
    for (const auto& [marker, word] : kWords)
        if (reason.contains(marker))
            return word;
    return QStringLiteral("无法连接");
}

bool HeldJobs::holdsFor(const QString& address, int port) const {
    return countFor(printerKey(address, port)) > 0;
}

int HeldJobs::countFor(const QString& printer) const {
    int held = 0;
    for (const PrintErrorRecord& record : m_list.records())
        if (isHeld(record) && PrintErrorList::printerOf(record.entry) == printer)
            ++held;
    return held;
}

int HeldJobs::count() const {
    int held = 0;
    for (const PrintErrorRecord& record : m_list.records())
        if (isHeld(record))
            ++held;
    return held;
}

void HeldJobs::release(const QString& id) {
    m_released.insert(id);
    if (m_countChanged)
        m_countChanged(count());
}

bool HeldJobs::isHeld(const PrintErrorRecord& record) const {
    return PrintErrorList::isNetwork(record.entry) && !m_released.contains(record.id);
}

// The job a worker is sending is not taken again.
const PrintErrorRecord* HeldJobs::oldestFor(const QString& printer) const {
    for (const PrintErrorRecord& record : m_list.records())
        if (isHeld(record) && !m_list.isInFlight(record.id) &&
            PrintErrorList::printerOf(record.entry) == printer)
            return &record;
    return nullptr;
}

void HeldJobs::report(const QString& line) {
    QMetaObject::invokeMethod(
        &m_context, [this, line] { m_log.add(line); }, Qt::QueuedConnection);
}

QString HeldJobs::noticeText(const QString& printer) const {
    return QStringLiteral("打印机 %1 %2，%3 张小票等待中，恢复后自动打印")
        .arg(printer, m_noticed.value(printer))
        .arg(countFor(printer));
}

// The main log says it once; the notice on screen follows the count.
void HeldJobs::notice(const QString& printer, const QString& reason) {
    const bool update = m_noticed.contains(printer);
    if (!update)
        m_noticed.insert(printer, causeWord(reason));
    const QString text = noticeText(printer);
    if (!update)
        m_log.add(text);
    if (m_notice)
        m_notice(printer, text, update);
}

void HeldJobs::jobHeld(const QString& address, int port, const QString& reason) {
    notice(printerKey(address, port), reason);
}

void HeldJobs::heldFromLastRun() {
    QStringList printers;
    for (const PrintErrorRecord& record : m_list.records()) {
        const QString printer = PrintErrorList::printerOf(record.entry);
        if (isHeld(record) && !printers.contains(printer)) {
            printers << printer;
            notice(printer, record.cause);
        }
    }
}

void HeldJobs::tick() {
    if (!m_enabled || m_stopping)
        return;
    QStringList printers;
    for (const PrintErrorRecord& record : m_list.records()) {
        if (!isHeld(record))
            continue;
        const QString printer = PrintErrorList::printerOf(record.entry);
        if (!printers.contains(printer) && !m_busy.contains(printer))
            printers << printer;
    }
    for (const QString& printer : printers) {
        const PrintJobFields job = PrintErrorList::fieldsOf(oldestFor(printer)->entry);
        m_busy[printer] = true;
        // The probe needs no page and touches nothing of this thread's: a printer that takes
        // its time to answer or to refuse holds up no window.
        m_workers.start([this, printer, address = job.address, port = job.port,
                         askStatus = m_askStatus, timeouts = m_timeouts] {
            const NetworkPrinter::ProbeResult result =
                NetworkPrinter::probe(address, port, askStatus, timeouts);
            QMetaObject::invokeMethod(
                &m_context, [this, printer, result] { probed(printer, result); },
                Qt::QueuedConnection);
        });
    }
}

void HeldJobs::probed(const QString& printer, const NetworkPrinter::ProbeResult& result) {
    if (!result.takesJobs || m_stopping) {
        m_busy.remove(printer);
        return;
    }
    m_printed[printer] = 0;
    sendNext(printer);
}

// The list is only read and changed here, on its own thread; the worker gets a copy of the job.
void HeldJobs::sendNext(const QString& printer) {
    const PrintErrorRecord* oldest = m_stopping ? nullptr : oldestFor(printer);
    if (oldest == nullptr) {
        queueEnded(printer);
        return;
    }
    const QString id = oldest->id;
    const PrintJobFields job = PrintErrorList::fieldsOf(oldest->entry);
    m_list.setInFlight(id, true);
    m_workers.start([this, printer, id, job, askStatus = m_askStatus, timeouts = m_timeouts] {
        const SendResult result = send(job, askStatus, timeouts);
        QMetaObject::invokeMethod(
            &m_context, [this, printer, id, result] { sent(printer, id, result); },
            Qt::QueuedConnection);
    });
}

// A canvas and a connection of the worker's own; the fonts and the painting of a page on an
// image are safe off the window's thread (nothing here touches a pixmap or a widget).
HeldJobs::SendResult HeldJobs::send(const PrintJobFields& job, bool askStatus,
                                    const NetworkPrinter::Timeouts& timeouts) {
    PageCanvas canvas;
    NetworkPrinter printer(
        canvas, [this](const QString& line) { report(line); }, timeouts);
    printer.setAskStatus(askStatus);
    {
        const std::lock_guard lock(m_sendingMutex);
        if (m_stopping)
            return SendResult::Failed;
        m_sending.insert(&printer);
    }
    const bool printed = printer.MyPrintImage(job.address, job.script, job.port, job.width,
                                              PrintErrorList::kCanvasHeight);
    {
        const std::lock_guard lock(m_sendingMutex);
        m_sending.remove(&printer);
    }
    if (printed)
        return SendResult::Printed;
    return printer.pageRefused() ? SendResult::NotPrintable : SendResult::Failed;
}

void HeldJobs::sent(const QString& printer, const QString& id, SendResult result) {
    m_list.setInFlight(id, false);
    const auto found = std::find_if(m_list.records().cbegin(), m_list.records().cend(),
                                    [&id](const PrintErrorRecord& r) { return r.id == id; });
    const bool listed = found != m_list.records().cend();
    if (result == SendResult::Failed) {
        // Still held; the printer is tried again at the next tick.
        if (const int printed = m_printed.take(printer); printed > 0)
            m_log.add(QStringLiteral("打印机 %1 已自动打印 %2 张小票，其余仍等待中")
                          .arg(printer)
                          .arg(printed));
        m_busy.remove(printer);
        return;
    }
    if (result == SendResult::NotPrintable) {
        // Its own line said why; the operator decides on it in the list.
        release(id);
    } else if (listed) {
        if (m_printedFn)
            m_printedFn(*found);
        m_list.removeIf([&id](const PrintErrorRecord& r) { return r.id == id; });
        ++m_printed[printer];
    }
    sendNext(printer);
}

void HeldJobs::queueEnded(const QString& printer) {
    const int printed = m_printed.take(printer);
    m_busy.remove(printer);
    if (m_stopping)
        return;
    m_noticed.remove(printer);
    if (printed > 0)
        m_log.add(QStringLiteral("打印机 %1 恢复，已自动打印 %2 张小票").arg(printer).arg(printed));
}

void HeldJobs::stop() {
    {
        const std::lock_guard lock(m_sendingMutex);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    // A job on its way that finishes now is out of the list before the list's last save.
    if (!m_workers.waitForDone(kFinishAtCloseMs)) {
        {
            const std::lock_guard lock(m_sendingMutex);
            for (NetworkPrinter* printer : std::as_const(m_sending))
                printer->abort();
        }
        // A cut job ends at once and stays held; a probe still connecting is not waited for.
        (void)m_workers.waitForDone(kFinishAtCloseMs / 2);
    }
    QCoreApplication::sendPostedEvents(&m_context, QEvent::MetaCall);
}
