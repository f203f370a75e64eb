#include "print/PrintModule.h"

#include "base/MainLog.h"
#include "base/MyFunctions.h"
#include "print/DriverPrinting.h"
#include "print/PrinterList.h"
#include "print/PrintUi.h"
#include "session/SessionServices.h"

#include <QScopeGuard>
#include <QTimer>

namespace {

QString withoutLineBreaks(QString text) {
    ReplaceSubStr(text, QStringLiteral("\n"), QString(), true);
    ReplaceSubStr(text, QStringLiteral("\r"), QString(), true);
    return text;
}

} // namespace

PrintModule::PrintModule(SessionServices& services, PrintUi& ui, const PrinterList& printers,
                         DriverPrinting& driver, NetworkPrinter::Timeouts timeouts)
    : AgentModule(services)
    , m_ui(ui)
    , m_printers(printers)
    , m_driver(driver)
    , m_networkPrinter(m_canvas, services.log(), timeouts)
    , m_errorKeeper(m_printErrors, services.folders().state, services.log(), services.clock())
    , m_recentJobs(services.folders().state, services.clock())
    , m_heldJobs(m_printErrors, services.log(),
                 [this](const PrintErrorRecord& record) { m_recentJobs.add(record.entry); }) {
    keepRecentJobs();
    CommandDispatcher& dispatcher = services.dispatcher();
    dispatcher.setHandler(QStringLiteral("1"), [this](const Command& c) { networkPrint(c); });
    dispatcher.setHandler(QStringLiteral("3"), [this](const Command& c) { driverPrint(c); });
}

PrintModule::~PrintModule() {
    m_recentJobs.setReport({});
}

void PrintModule::started(const AgentConfig& config) {
    // Only the value 1 asks; without it the printer is written to and never read.
    m_networkPrinter.setAskStatus(config.PrinterStatus.trimmed() == QStringLiteral("1"));
    m_autoReprint = config.AutoReprint.trimmed() == QStringLiteral("1");
    if (m_autoReprint) {
        m_heldJobs.setEnabled(true);
        m_heldJobs.setAskStatus(m_networkPrinter.asksStatus());
        m_heldJobs.setTimeouts(m_networkPrinter.timeouts());
        m_heldJobs.setNoticeFn([this](const QString& printer, const QString& text, bool update) {
            m_ui.showNotice(printer, text, update);
        });
        m_heldJobs.setCountFn([this](int count) { m_ui.heldJobsChanged(count); });
        m_retryTimer.setInterval(m_networkPrinter.timeouts().heldRetryMs);
        QObject::connect(&m_retryTimer, &QTimer::timeout, &m_retryTimer,
                         [this] { m_heldJobs.tick(); });
        m_retryTimer.start();
    }
    logPrinters();
}

void PrintModule::firstActivated() {
    if (m_errorKeeper.keptFromLastRun() == 0)
        return;
    if (m_autoReprint) {
        // Held, not asked about: they print once their printers take jobs.
        m_heldJobs.heldFromLastRun();
        m_ui.heldJobsChanged(m_heldJobs.count());
        return;
    }
    // After the other modules' first-activation duties, from the event loop.
    QTimer::singleShot(0, &m_printErrors, [this] {
        if (m_printErrors.count() > 0)
            offerReprint();
    });
}

void PrintModule::shuttingDown() {
    m_retryTimer.stop();
    m_heldJobs.stop();
    m_networkPrinter.closeConnection();
    m_errorKeeper.finish();
    QString error;
    if (!m_recentJobs.flush(&error))
        services().log().add(QStringLiteral("最近的小票无法保存 : ") + error);
}

void PrintModule::keepRecentJobs() {
    MainLog& log = services().log();
    m_recentJobs.setReport([&log, this](const QString& line) {
        QMetaObject::invokeMethod(
            &m_recentJobs, [&log, line] { log.add(line); }, Qt::QueuedConnection);
    });
    for (const QString& problem : m_recentJobs.load())
        log.add(problem);
}

void PrintModule::logPrinters() {
    MainLog& log = services().log();
    const QStringList names = m_printers.names();
    log.add(QStringLiteral("您的电脑一共安装了") + QString::number(names.size()) +
            QStringLiteral("个打印机"));
    for (const QString& name : names)
        log.add(name);
    log.add(QStringLiteral("默认打印机为:"));
    const QString defaultName = m_printers.defaultName();
    log.add(defaultName.isEmpty() ? QStringLiteral("(没有默认打印机)") : defaultName);
}

bool PrintModule::MyPrintImage(const QString& PrinterIP, const QString& Info, int PrinterPort,
                               int ImageW, int ImageH) {
    const bool printed =
        m_networkPrinter.MyPrintImage(PrinterIP, Info, PrinterPort, ImageW, ImageH);
    if (printed)
        m_recentJobs.add(PrintErrorList::makeEntry(PrinterIP, Info, PrinterPort, ImageW));
    return printed;
}

void PrintModule::MyPrint(const QString& PrnName, const QString& Info, int ImageW) {
    m_driver.MyPrint(m_canvas, PrnName, Info, ImageW);
}

int PrintModule::GetAImageFromInfo(const QString& Info, int ImageW, int ImageH) {
    const RenderResult result = m_canvas.render(Info, ImageW, ImageH);
    if (!result.ok())
        services().log().add(result.error);
    return result.pageHeight;
}

void PrintModule::printTestPage() {
    MyPrint(QString(), withoutLineBreaks(services().log().text()), 10000);
}

QString PrintModule::portTestStatus() const {
    const std::optional<PrinterStatus>& status = m_networkPrinter.lastStatus();
    return status ? QStringLiteral("打印机状态 : ") + status->summary() : QString();
}

std::optional<QString> PrintModule::printPortTest(const QString& answer) {
    const QString address = GetFieldStr(answer, QStringLiteral(":"), 1);
    const QString portText = GetFieldStr(answer, QStringLiteral(":"), 2);
    std::int32_t port = 0;
    if (!Text::tryStrToInt(portText, port))
        return QStringLiteral("''%1'' is not a valid integer value").arg(portText);
    // The log is no receipt: it stays out of the recent jobs.
    [[maybe_unused]] const bool printed =
        m_networkPrinter.MyPrintImage(address, services().log().text(), port, 800, 10000);
    if (const QString status = portTestStatus(); !status.isEmpty())
        services().log().add(status);
    return std::nullopt;
}

// The job is in the job file from before its first byte until its last one was written or it
// joined the list. A failed job keeps the last line the printing logged as its cause.
bool PrintModule::printJournaled(const PrintErrorRecord& record) {
    const PrintJobFields job = PrintErrorList::fieldsOf(record.entry);
    QString lastLine;
    const QMetaObject::Connection listening =
        QObject::connect(&services().log(), &MainLog::lineAdded, &services().log(),
                         [&lastLine](const QString& line) { lastLine = line; });
    m_errorKeeper.beginJob(record);
    const bool printed =
        m_networkPrinter.MyPrintImage(job.address, job.script, job.port, job.width, 10000,
                                      [this] { m_errorKeeper.beforeFirstByte(); });
    QObject::disconnect(listening);
    if (!printed)
        m_errorKeeper.jobFailed(record, lastLine);
    m_errorKeeper.endJob(!printed);
    if (printed)
        m_recentJobs.add(record.entry);
    return printed;
}

bool PrintModule::printAgain(const QString& entry) {
    return printJournaled(m_errorKeeper.newJob(entry));
}

// The job goes out as its entry in the list reads, with the defaults a reprint applies.
void PrintModule::networkPrint(const Command& command) {
    const QString entry = PrintErrorList::makeEntry(
        command.field(3), command.field(6),
        Text::strToIntDef(command.field(4), PrintErrorList::kDefaultPort),
        Text::strToIntDef(command.field(5), PrintErrorList::kDefaultWidth));
    const PrintErrorRecord record = m_errorKeeper.newJob(entry);
    const PrintJobFields job = PrintErrorList::fieldsOf(entry);
    if (m_autoReprint && m_heldJobs.holdsFor(job.address, job.port)) {
        holdBehindQueue(record, job);
        return;
    }
    if (printJournaled(record))
        return;
    // A page that cannot print is not held: sending it again cannot help.
    if (!m_autoReprint || m_networkPrinter.pageRefused()) {
        m_heldJobs.release(record.id);
        offerReprint();
        return;
    }
    // The failed job is the list's last record (unless the limits dropped it at once).
    const QList<PrintErrorRecord>& records = m_printErrors.records();
    m_heldJobs.jobHeld(job.address, job.port, records.isEmpty() ? QString() : records.last().cause);
}

void PrintModule::holdBehindQueue(const PrintErrorRecord& record, const PrintJobFields& job) {
    const QString printer = HeldJobs::printerOf(job);
    m_errorKeeper.jobFailed(record, printer + QStringLiteral(": 排在等待中的小票之后"));
    m_heldJobs.jobHeld(job.address, job.port, QString());
}

void PrintModule::offerReprint() {
    // Jobs keep arriving while the question (or the list it opens) waits for the operator; they
    // join the list, which is on its way to the screen, instead of opening a question inside
    // the question without end.
    if (m_offeringReprint)
        return;
    m_offeringReprint = true;
    const auto done = qScopeGuard([this] { m_offeringReprint = false; });
    m_ui.restoreFromTray();
    if (m_ui.askReprint())
        m_ui.showPrintErrorList();
}

void PrintModule::driverPrint(const Command& command) {
    m_nowPrinterName = command.field(3);
    try {
        MyPrint(m_nowPrinterName, withoutLineBreaks(command.field(4)), 10000);
    } catch (const std::exception& e) {
        MainLog& log = services().log();
        log.add(QStringLiteral("出现打印错误 : "));
        log.add(QString::fromUtf8(e.what()));
    }
}
