/*
 * Takes the agent from its folders and config.ini to a supervised server session, and closes it
 * down again. The constructor prepares folders and command handlers; InitMyApp then reads the
 * settings, fetches the printer parameters over HTTP and, once they are accepted, hands them to
 * the session. The same InitMyApp runs again for command 13 and for a reinitialisation request, so
 * its steps must work on an agent that is already running. The configuration lives in the shared
 * SessionServices and is replaced as a whole, never field by field.
 */
#include "app/Agent.h"

#include "base/AppDefaults.h"
#include "base/ConfigFile.h"
#include "base/LogTime.h"
#include "base/MyFunctions.h"
#include "base/RuntimeLogFile.h"
#include "base/WindowMessage.h"

#include <QDir>

namespace {

const QString kC = QStringLiteral("<c>");

QString configPath(const QString& appPath) {
    return QDir(appPath).filePath(QStringLiteral("config.ini"));
}

} // namespace

// A CA file named relative to config.ini's folder is found there.
WebSocketTls Agent::imTls(const AgentConfig& config) const {
    // Only "1", blanks around it ignored, turns TLS on; an empty or different value leaves it off.
    // An absolute CA path passes through unchanged. An empty one must stay empty, because
    // absoluteFilePath would turn it into the config folder itself.
    const QString caFile = config.ImTlsCaFile.trimmed();
    return {config.ImTls.trimmed() == QStringLiteral("1"),
            caFile.isEmpty() ? QString()
                             : QDir(m_services.folders().config).absoluteFilePath(caFile)};
}

// Constructing does not start the agent; that takes a call of InitMyApp. The body may already log
// because m_services is built in the initialiser list. A folder that cannot be created is logged
// and construction goes on.
Agent::Agent(AppFolders folders, AgentUi& ui, WebSocketClient& client, const Clock& clock,
             Timeouts timeouts, QObject* parent)
    : QObject(parent)
    , m_ui(ui)
    , m_timeouts(timeouts)
    , m_services(std::move(folders), client, clock, ui) {
    QString error;
    if (!m_services.folders().create(&error))
        m_services.log().add(QStringLiteral("文件夹无法创建 : ") + error);
    QDir().mkpath(Log::runtimeLogFolder(m_services.folders().state));
    registerCommands();
    connect(&m_services, &SessionServices::reinitialisationRequested, this,
            [this] { InitMyApp(); });
}

Agent::Agent(const QString& appPath, AgentUi& ui, WebSocketClient& client, const Clock& clock,
             Timeouts timeouts, QObject* parent)
    : Agent(AppFolders::portableIn(appPath), ui, client, clock, timeouts, parent) {}

// Once, at the first start: where the files of this run are, so that an installed agent's
// operator finds them.
void Agent::logFolders() {
    // InitMyApp comes through here on every reinitialisation; the flag keeps these lines to one
    // set per Agent.
    if (m_foldersLogged)
        return;
    m_foldersLogged = true;
    const AppFolders& folders = m_services.folders();
    MainLog& log = m_services.log();
    log.add(QStringLiteral("配置文件 : ") + configPath(folders.config));
    log.add(QStringLiteral("运行日志 : ") + Log::runtimeLogFolder(folders.state));
    log.add(QStringLiteral("数据文件夹 : ") + folders.data);
}

Agent::~Agent() = default;

// Returns nullopt only when no printer ID is configured and the operator gives none. An unreadable
// or unwritable file is logged, and the run goes on with what there is.
std::optional<AgentConfig> Agent::readConfiguration() {
    MainLog& log = m_services.log();
    const QString path = configPath(m_services.folders().config);
    ConfigFile file = ConfigFile::load(path);
    QString error;
    // A file that is there but cannot be read is never replaced: its settings would be lost.
    const bool writable = file.state() != ConfigFile::State::Unreadable;
    if (!writable)
        log.add(QStringLiteral("配置文件无法读取，本次使用默认设置 : ") + file.readError());
    if (!file.exists() && !file.save(path, &error))
        log.add(QStringLiteral("配置文件无法写入 : ") + error);
    AgentConfig config;
    config.PrinterID = file.value(QStringLiteral("PrinterID"));
    config.PrinterInfoURL = file.value(QStringLiteral("PrinterInfoURL"));
    config.Close_Window = file.value(QStringLiteral("CloseWindow"));
    config.UpdateURL = file.value(QStringLiteral("UpdateURL"));
    // Defaults for empty settings go into the returned config, not into the file. Only the printer
    // ID is written back, so a changed default also reaches installations that left the setting
    // empty.
    if (config.UpdateURL.isEmpty())
        config.UpdateURL = AppDefaults::kUpdateUrl;
    config.UpdatePublicKey = file.value(QStringLiteral("UpdatePublicKey"));
    config.PrinterStatus = file.value(QStringLiteral("PrinterStatus"));
    config.AutoReprint = file.value(QStringLiteral("AutoReprint"));
    config.ImTls = file.value(QStringLiteral("ImTls"));
    config.ImTlsCaFile = file.value(QStringLiteral("ImTlsCaFile"));

    if (config.PrinterID.isEmpty()) {
        const std::optional<QString> id = m_ui.askPrinterId();
        if (!id)
            return std::nullopt;
        config.PrinterID = *id;
        file.setValue(QStringLiteral("PrinterID"), config.PrinterID);
        // With an unreadable file the entered ID serves this initialisation only, as saving would
        // replace the settings nobody could read.
        if (writable && !file.save(path, &error))
            log.add(QStringLiteral("配置文件无法写入 : ") + error);
    }
    if (config.PrinterInfoURL.isEmpty()) {
        config.PrinterInfoURL = AppDefaults::kPrinterInfoUrl;
        log.add(QStringLiteral("配置文件没有设置打印机信息获取地址，使用默认地址:PrinterInfoURL"));
    }
    if (config.Close_Window.isEmpty()) {
        config.Close_Window = AppDefaults::kCloseWindow;
        // The 10 in this message is typed in, not taken from AppDefaults::kCloseWindow, so a new
        // default must be changed here as well.
        log.add(QStringLiteral("配置文件没有设置提示窗口自动关闭时间，使用默认值 : 10"));
    }
    return config;
}

Agent::InitResult Agent::InitMyApp() {
    MainLog& log = m_services.log();
    ImSession& session = m_services.session();
    // The old session is reset before its settings are replaced. Both early returns below leave it
    // that way, with no connection attempt and no supervision started.
    session.reset();
    logFolders();
    std::optional<AgentConfig> config = readConfiguration();
    if (!config) {
        m_ui.requestQuit();
        return InitResult::Quitting;
    }
    // Until a reply is accepted the parameters of the last accepted one stay.
    config->parameters = m_services.config().parameters;
    // Stored once before the request, so that the new local settings hold even if the server
    // refuses, and again below with the accepted parameters.
    m_services.setConfig(*config);
    // The login name is the configured ID until an accepted reply names another.
    session.setPrinterId(config->PrinterID);
    log.add(QStringLiteral("开始连接服务器读取参数..."));
    QString reason;
    const QString reply = GetVarInfo(config->PrinterInfoURL, config->PrinterID,
                                     m_timeouts.httpConnectMs, m_timeouts.httpTotalMs, &reason);
    // A failed request has no branch of its own: whatever came back is parsed, and accepted()
    // alone decides. The reason only adds a log line.
    const PrinterParameters params = PrinterParameters::parse(reply);
    if (!params.accepted()) {
        if (!reason.isEmpty())
            log.add(QStringLiteral("获取服务器参数失败 : ") + reason);
        m_ui.showParameterError(
            QStringLiteral("获取服务器参数错误, 请打开配置文件面板设置，然后重新启动程序!") +
            params.status);
        return InitResult::ParametersMissing;
    }
    log.add(QStringLiteral("服务器读取参数成功"));
    config->parameters = params;
    // The server's ID replaces the configured one in memory only. config.ini keeps the operator's,
    // and the next initialisation asks the server with that one again.
    config->PrinterID = params.PrinterID;
    m_services.setConfig(*config);
    session.setPrinterId(config->PrinterID);
    session.setServer(params.IP, params.Port);
    session.setTls(imTls(*config));
    // ID, address and TLS settings must be in place before the first attempt. Without an address
    // no attempt is made here, yet supervision and the start notice still follow.
    if (!params.IP.isEmpty())
        session.beginAttempt();
    if (!params.WX_ID.isEmpty())
        WindowMessages::post(WindowMessages::kWanXiangLogin, 1, 0);
    session.startSupervision();
    m_services.notifyStarted();
    log.add(QStringLiteral("服务开启 : ") + Log::mainLogDateTime(m_services.clock().now()));
    return InitResult::Running;
}

void Agent::onWindowMessage(const WindowMessageEvent& message) {
    m_services.router().route(message);
}

void Agent::shutdown() {
    // The modules first: what they log on the way out (a link that closes) comes before the
    // closing line, which is the last line of the saved log.
    m_services.notifyShuttingDown();
    saveClosingLog();
}

void Agent::saveClosingLog() {
    m_services.log().saveClosing(QStringLiteral("服务关闭 : ") +
                                 Log::mainLogDateTime(m_services.clock().now()));
}

void Agent::registerCommands() {
    CommandDispatcher& dispatcher = m_services.dispatcher();
    const auto nothing = [](const Command&) {};
    // These numbers get a handler that does nothing, so they count as known commands without any
    // effect.
    for (const char* number : {"-1", "2", "5", "6", "7"})
        dispatcher.setHandler(QString::fromLatin1(number), nothing);
    dispatcher.setHandler(QStringLiteral("13"), [this](const Command&) { InitMyApp(); });
    dispatcher.setHandler(QStringLiteral("14"), [this](const Command& c) { reserved(c); });
}

void Agent::reserved(const Command& command) {
    // A third field that is missing or no number becomes -1 and ends in the default branch, so it
    // is not taken for operation 0.
    switch (Text::strToIntDef(command.field(3), -1)) {
    case 0:
        // Operation 0 answers the sender with the agent's version: for a sender A the text is
        // "MyWebSocket_Send<p>A<p>NoButtonInfo<c>" followed by the version.
        m_services.session().sendUnmonitored(QStringLiteral("MyWebSocket_Send<p>") +
                                             command.sender + QStringLiteral("<p>NoButtonInfo") +
                                             kC + AppDefaults::kVersion);
        break;
    default:
        break; // 1, the remote update, is the update module's sub-command handler
    }
}
