#include "app/Agent.h"

#include "app/AppDefaults.h"
#include "app/ConfigFile.h"
#include "app/LogTime.h"
#include "app/MyFunctions.h"
#include "app/WebSocketClient.h"

#include <QDir>

namespace {

const QString kC = QStringLiteral("<c>");

QString configPath(const QString& appPath) {
    return QDir(appPath).filePath(QStringLiteral("config.ini"));
}

} // namespace

Agent::Agent(QString appPath, AgentUi& ui, WebSocketClient& client, const PrinterList& printers,
             const Clock& clock, Timeouts timeouts, QObject* parent)
    : QObject(parent)
    , m_appPath(std::move(appPath))
    , m_ui(ui)
    , m_printers(printers)
    , m_clock(clock)
    , m_timeouts(timeouts)
    , m_log(m_appPath, clock)
    , m_monitor(clock)
    , m_session(client, m_log, m_monitor, clock)
    , m_dispatcher(m_log)
    , m_networkPrinter(m_canvas, m_log, NetworkPrinter::Timeouts{timeouts.printerConnectMs}) {
    QDir().mkpath(QDir(m_appPath).filePath(QStringLiteral("runtimeinfo")));
    connect(&m_session, &ImSession::commandMessage, this,
            [this](const QString& message) { m_dispatcher.dispatch(message); });
    connect(&m_session, &ImSession::clockText, this,
            [this](const QString& text) { m_ui.setStatusText(1, text); });
    registerCommands();
}

Agent::~Agent() = default;

bool Agent::readConfiguration() {
    const QString path = configPath(m_appPath);
    ConfigFile config = ConfigFile::load(path);
    QString error;
    if (!config.exists() && !config.save(path, &error))
        m_log.add(QStringLiteral("配置文件无法写入 : ") + error);
    m_printerId = config.value(QStringLiteral("PrinterID"));
    m_printerInfoUrl = config.value(QStringLiteral("PrinterInfoURL"));
    m_closeWindow = config.value(QStringLiteral("CloseWindow"));
    m_updateUrl = config.value(QStringLiteral("UpdateURL"));
    if (m_updateUrl.isEmpty())
        m_updateUrl = AppDefaults::kUpdateUrl;

    if (m_printerId.isEmpty()) {
        const std::optional<QString> id = m_ui.askPrinterId();
        if (!id)
            return false;
        m_printerId = *id;
        config.setValue(QStringLiteral("PrinterID"), m_printerId);
        if (!config.save(path, &error))
            m_log.add(QStringLiteral("配置文件无法写入 : ") + error);
    }
    if (m_printerInfoUrl.isEmpty()) {
        m_printerInfoUrl = AppDefaults::kPrinterInfoUrl;
        m_log.add(
            QStringLiteral("配置文件没有设置打印机信息获取地址，使用默认地址:PrinterInfoURL"));
    }
    if (m_closeWindow.isEmpty()) {
        m_closeWindow = AppDefaults::kCloseWindow;
        m_log.add(QStringLiteral("配置文件没有设置提示窗口自动关闭时间，使用默认值 : 10"));
    }
    return true;
}

Agent::InitResult Agent::InitMyApp() {
    m_session.reset();
    if (!readConfiguration()) {
        m_ui.requestQuit();
        return InitResult::Quitting;
    }
    // The login name is the configured ID until an accepted reply names another.
    m_session.setPrinterId(m_printerId);
    m_log.add(QStringLiteral("开始连接服务器读取参数..."));
    QString reason;
    const QString reply = GetVarInfo(m_printerInfoUrl, m_printerId, m_timeouts.httpConnectMs,
                                     m_timeouts.httpTotalMs, &reason);
    const PrinterParameters params = PrinterParameters::parse(reply);
    if (!params.accepted()) {
        if (!reason.isEmpty())
            m_log.add(QStringLiteral("获取服务器参数失败 : ") + reason);
        m_ui.showParameterError(
            QStringLiteral("获取服务器参数错误, 请打开配置文件面板设置，然后重新启动程序!") +
            params.status);
        return InitResult::ParametersMissing;
    }
    m_log.add(QStringLiteral("服务器读取参数成功"));
    m_params = params;
    m_printerId = params.PrinterID;
    m_session.setPrinterId(m_printerId);
    m_session.setServer(params.IP, params.Port);
    if (!params.IP.isEmpty())
        m_session.beginAttempt();
    if (!params.WX_ID.isEmpty())
        WindowMessages::post(WindowMessages::kWanXiangLogin, 1, 0);
    m_session.startSupervision();
    logPrinters();
    m_log.add(QStringLiteral("服务开启 : ") + mainLogDateTime(m_clock.now()));
    return InitResult::Running;
}

void Agent::logPrinters() {
    const QStringList names = m_printers.names();
    m_log.add(QStringLiteral("您的电脑一共安装了") + QString::number(names.size()) +
              QStringLiteral("个打印机"));
    for (const QString& name : names)
        m_log.add(name);
    m_log.add(QStringLiteral("默认打印机为:"));
    const QString defaultName = m_printers.defaultName();
    m_log.add(defaultName.isEmpty() ? QStringLiteral("(没有默认打印机)") : defaultName);
}

void Agent::onWindowMessage(const WindowMessageEvent& message) {
    if (const std::optional<QString> text = WindowMessages::statusText(message.number()))
        m_ui.setStatusText(0, *text);
}

void Agent::shutdown() {
    m_log.add(QStringLiteral("服务关闭 : ") + mainLogDateTime(m_clock.now()));
    m_log.SaveMemo1ToFile(true);
    m_networkPrinter.closeConnection();
}

bool Agent::MyPrintImage(const QString& PrinterIP, const QString& Info, int PrinterPort, int ImageW,
                         int ImageH) {
    return m_networkPrinter.MyPrintImage(PrinterIP, Info, PrinterPort, ImageW, ImageH);
}

void Agent::MyPrint(const QString& PrnName, const QString& Info, int ImageW) {
    if (!m_driverPrint)
        throw std::runtime_error("driver printing is not available");
    m_driverPrint(PrnName, Info, ImageW);
}

void Agent::registerCommands() {
    const auto nothing = [](const Command&) {};
    for (const char* number : {"-1", "2", "5", "6", "7"})
        m_dispatcher.setHandler(QString::fromLatin1(number), nothing);
    m_dispatcher.setHandler(QStringLiteral("1"), [this](const Command& c) { networkPrint(c); });
    m_dispatcher.setHandler(QStringLiteral("3"), [this](const Command& c) { driverPrint(c); });
    m_dispatcher.setHandler(QStringLiteral("13"), [this](const Command&) { InitMyApp(); });
    m_dispatcher.setHandler(QStringLiteral("14"), [this](const Command& c) { reserved(c); });
}

void Agent::networkPrint(const Command& command) {
    const QString address = command.field(3);
    const int port = strToIntDef(command.field(4), 9100);
    const int width = strToIntDef(command.field(5), 800);
    const QString script = command.field(6);
    if (MyPrintImage(address, script, port, width, 10000))
        return;
    m_printErrors.add(PrintErrorList::makeEntry(address, script, port, width));
    m_ui.restoreFromTray();
    if (m_ui.askReprint())
        m_ui.showPrintErrorList();
}

void Agent::driverPrint(const Command& command) {
    m_nowPrinterName = command.field(3);
    QString script = command.field(4);
    ReplaceSubStr(script, QStringLiteral("\n"), QString(), true);
    ReplaceSubStr(script, QStringLiteral("\r"), QString(), true);
    try {
        MyPrint(m_nowPrinterName, script, 10000);
    } catch (const std::exception& e) {
        m_log.add(QStringLiteral("出现打印错误 : "));
        m_log.add(QString::fromUtf8(e.what()));
    }
}

void Agent::reserved(const Command& command) {
    switch (strToIntDef(command.field(3), -1)) {
    case 0:
        m_session.sendUnmonitored(QStringLiteral("MyWebSocket_Send<p>") + command.sender +
                                  QStringLiteral("<p>NoButtonInfo") + kC + AppDefaults::kVersion);
        break;
    default:
        break; // 1, the remote update, comes with the update checker
    }
}
