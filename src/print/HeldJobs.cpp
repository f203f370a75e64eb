#include "print/HeldJobs.h"

#include "base/MainLog.h"

#include <QTimer>

namespace {

QString printerKey(const QString& address, int port) {
    return address + u':' + QString::number(port);
}

} // namespace

HeldJobs::HeldJobs(PrintErrorList& list, MainLog& log, PrintFn print)
    : m_list(list)
    , m_log(log)
    , m_print(std::move(print)) {
    QObject::connect(&m_list, &PrintErrorList::changed, &m_context, [this] {
        if (m_countChanged)
            m_countChanged(count());
    });
}

HeldJobs::~HeldJobs() {
    m_probes.waitForDone();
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

const PrintErrorRecord* HeldJobs::oldestFor(const QString& printer) const {
    for (const PrintErrorRecord& record : m_list.records())
        if (isHeld(record) && PrintErrorList::printerOf(record.entry) == printer)
            return &record;
    return nullptr;
}

void HeldJobs::notice(const QString& printer, const QString& reason) {
    if (m_noticed.value(printer))
        return;
    m_noticed[printer] = true;
    const QString text = QStringLiteral("打印机 %1 %2，%3 张小票等待中，恢复后自动打印")
                             .arg(printer, causeWord(reason))
                             .arg(countFor(printer));
    m_log.add(text);
    if (m_notice)
        m_notice(text);
}

void HeldJobs::jobHeld(const QString& address, int port, const QString& reason) {
    notice(printerKey(address, port), reason);
}

void HeldJobs::heldFromLastRun() {
    for (const PrintErrorRecord& record : m_list.records())
        if (isHeld(record))
            notice(PrintErrorList::printerOf(record.entry), record.cause);
}

void HeldJobs::tick() {
    if (!m_enabled)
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
        m_probes.start([this, printer, address = job.address, port = job.port,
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
    if (!result.takesJobs) {
        m_busy.remove(printer);
        return;
    }
    m_printed[printer] = 0;
    printNext(printer);
}

// One job per turn of the event loop: the window stays live between two receipts, and a job
// reprinted or deleted by hand meanwhile has left the queue before the next one is taken.
void HeldJobs::printNext(const QString& printer) {
    const PrintErrorRecord* oldest = oldestFor(printer);
    if (oldest == nullptr) {
        const int printed = m_printed.take(printer);
        m_busy.remove(printer);
        m_noticed.remove(printer);
        if (printed > 0)
            m_log.add(
                QStringLiteral("打印机 %1 恢复，已自动打印 %2 张小票").arg(printer).arg(printed));
        return;
    }
    const PrintErrorRecord record = *oldest;
    const PrintResult result = m_print(record);
    if (result == PrintResult::NotPrintable) {
        // Its own line said why; the operator decides on it in the list.
        release(record.id);
        QTimer::singleShot(0, &m_context, [this, printer] { printNext(printer); });
        return;
    }
    if (result == PrintResult::Failed) {
        // Still held; the printer is tried again at the next tick.
        if (const int printed = m_printed.take(printer); printed > 0)
            m_log.add(QStringLiteral("打印机 %1 已自动打印 %2 张小票，其余仍等待中")
                          .arg(printer)
                          .arg(printed));
        m_busy.remove(printer);
        return;
    }
    m_list.removeIf([&record](const PrintErrorRecord& r) { return r.id == record.id; });
    ++m_printed[printer];
    QTimer::singleShot(0, &m_context, [this, printer] { printNext(printer); });
}
