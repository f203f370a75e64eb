#include "print/PrintModule.h"

#include "base/MyFunctions.h"
#include "print/DriverPrinting.h"
#include "print/PrinterList.h"
#include "print/PrintErrorFile.h"
#include "print/PrintUi.h"
#include "session/SessionServices.h"

#include <QScopeGuard>
#include <QSet>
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
    , m_errorStore(services.folders().state) {
    CommandDispatcher& dispatcher = services.dispatcher();
    dispatcher.setHandler(QStringLiteral("1"), [this](const Command& c) { networkPrint(c); });
    dispatcher.setHandler(QStringLiteral("3"), [this](const Command& c) { driverPrint(c); });
    restoreKeptErrors();
    QObject::connect(&m_printErrors, &PrintErrorList::changed, &m_printErrors,
                     [this] { saveErrors(); });
}

PrintModule::~PrintModule() = default;

void PrintModule::started(const AgentConfig& config) {
    // Only the value 1 asks; without it the printer is written to and never read.
    m_networkPrinter.setAskStatus(config.PrinterStatus.trimmed() == QStringLiteral("1"));
    logPrinters();
}

void PrintModule::firstActivated() {
    if (m_keptFromLastRun == 0)
        return;
    // After the other modules' first-activation duties, from the event loop.
    QTimer::singleShot(0, &m_printErrors, [this] {
        if (m_printErrors.count() > 0)
            offerReprint();
    });
}

void PrintModule::restoreKeptErrors() {
    MainLog& log = services().log();
    const PrintErrorStore::Loaded loaded = m_errorStore.load(services().clock().now());
    for (const QString& problem : loaded.problems)
        log.add(problem);
    logDropped(loaded.dropped);
    m_keptFromLastRun = static_cast<int>(loaded.records.size());
    if (m_keptFromLastRun > 0)
        log.add(QStringLiteral("保留了上次运行中 %1 个打印失败的作业").arg(m_keptFromLastRun));
    m_printErrors.restore(loaded.records);
    if (loaded.dropped > 0 || !loaded.problems.isEmpty() || m_keptFromLastRun > 0) {
        QString error;
        if (!m_errorStore.save(m_printErrors.records(), &error)) {
            log.add(QStringLiteral("打印错误记录无法保存 : ") + error);
            return; // the cut-off job stays in its own file until the list holds it
        }
    }
    m_errorStore.forgetCutOffJob();
}

void PrintModule::logDropped(int dropped) {
    if (dropped > 0)
        services().log().add(
            QStringLiteral("丢弃了 %1 个打印错误记录 (超过 %2 天，或超出 %3 个 / %4 MB)")
                .arg(dropped)
                .arg(PrintErrorFile::kMaxAgeDays)
                .arg(PrintErrorFile::kMaxJobs)
                .arg(PrintErrorFile::kMaxBytes / (1024 * 1024)));
}

// A run of weeks keeps to the limits too: after each new failure the old and the too many go.
void PrintModule::keepWithinLimits() {
    QList<PrintErrorRecord> kept = m_printErrors.records();
    const int dropped = PrintErrorFile::prune(kept, services().clock().now());
    if (dropped == 0)
        return;
    QSet<QString> keptIds;
    for (const PrintErrorRecord& record : kept)
        keptIds.insert(record.id);
    m_printErrors.removeIf(
        [&](const PrintErrorRecord& record) { return !keptIds.contains(record.id); });
    logDropped(dropped);
}

void PrintModule::saveErrors() {
    QString error;
    if (!m_errorStore.save(m_printErrors.records(), &error))
        services().log().add(QStringLiteral("打印错误记录无法保存 : ") + error);
}

void PrintModule::shuttingDown() {
    m_networkPrinter.closeConnection();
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
    return m_networkPrinter.MyPrintImage(PrinterIP, Info, PrinterPort, ImageW, ImageH);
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
    [[maybe_unused]] const bool printed =
        MyPrintImage(address, services().log().text(), port, 800, 10000);
    if (const QString status = portTestStatus(); !status.isEmpty())
        services().log().add(status);
    return std::nullopt;
}

// The job is in the job file from before its first byte until its last one was written or it
// joined the list.
bool PrintModule::printJournaled(const PrintErrorRecord& record, const PrintJobFields& job) {
    m_errorStore.beginJob(record);
    const auto journalWritten = [this] {
        QString error;
        if (m_errorStore.jobWritten(&error)) {
            m_journalFailureLogged = false;
        } else if (!m_journalFailureLogged) {
            m_journalFailureLogged = true;
            services().log().add(QStringLiteral("打印作业无法记入文件 : ") + error);
        }
    };
    const bool printed = m_networkPrinter.MyPrintImage(job.address, job.script, job.port, job.width,
                                                       10000, journalWritten);
    if (!printed) {
        PrintErrorRecord failed = record;
        failed.failedAt = services().clock().now().toUTC();
        m_printErrors.add(failed);
        keepWithinLimits();
    }
    m_errorStore.endJob();
    return printed;
}

void PrintModule::networkPrint(const Command& command) {
    PrintJobFields job;
    job.network = true;
    job.address = command.field(3);
    job.port = Text::strToIntDef(command.field(4), 9100);
    job.width = Text::strToIntDef(command.field(5), 800);
    job.script = command.field(6);
    const QString entry = PrintErrorList::makeEntry(job.address, job.script, job.port, job.width);
    if (printJournaled(PrintErrorRecord::make(entry, services().clock().now()), job))
        return;
    offerReprint();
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
