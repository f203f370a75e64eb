#include "wanxiang/WanXiangModule.h"

#include "base/HttpClient.h"
#include "base/MyFunctions.h"
#include "base/WindowMessage.h"
#include "session/SessionServices.h"
#include "wanxiang/WanXiangFrame.h"
#include "wanxiang/WanXiangUi.h"
#include "wanxiang/WXRead.h"

#include <QThread>

#include <stdexcept>

namespace {

constexpr int kLoginRequest = WindowMessages::kWanXiangLogin;

QString statusName(TcpClient::Status status) {
    switch (status) {
    case TcpClient::Status::Resolving:
        return QStringLiteral("WX : hsResolving");
    case TcpClient::Status::Connecting:
        return QStringLiteral("WX : hsConnecting");
    case TcpClient::Status::Connected:
        return QStringLiteral("WX : hsConnected");
    case TcpClient::Status::Disconnecting:
        return QStringLiteral("WX : hsDisconnecting");
    case TcpClient::Status::Disconnected:
        return QStringLiteral("WX : hsDisconnected");
    }
    return QString();
}

// `text` with every occurrence of `secret` shown masked.
QString masked(QString text, const QString& secret) {
    if (!secret.isEmpty())
        ReplaceSubStr(text, secret, WanXiang::secretMask(), true);
    return text;
}

} // namespace

WanXiangModule::WanXiangModule(SessionServices& services, WanXiangUi& ui, Options options)
    : AgentModule(services)
    , m_ui(ui)
    , m_options(options) {
    WXHeartDog.setInterval(kHeartbeatMs);
    QObject::connect(&WXHeartDog, &QTimer::timeout, &m_uiThread, [this] { WXHeartDogTimer(); });
    services.dispatcher().setHandler(QStringLiteral("4"),
                                     [this](const Command& c) { command4(c); });
    WindowMessageRouter& router = services.router();
    router.add(WindowMessages::kWanXiangFrame, [this](const WindowMessageEvent& message) {
        routeFrame(message.wParam(), message.lParam());
    });
    router.add(kLoginRequest,
               [this](const WindowMessageEvent& message) { loginProcedure(message.wParam()); });
}

WanXiangModule::~WanXiangModule() {
    m_shuttingDown = true;
    releaseConnection();
}

void WanXiangModule::shuttingDown() {
    // Nothing more is sent on the way out, and no reconnection starts.
    m_shuttingDown = true;
    WXHeartDog.stop();
    releaseConnection();
}

void WanXiangModule::onUiThread(std::function<void()> call) {
    if (QThread::currentThread() == m_uiThread.thread())
        call();
    else
        QMetaObject::invokeMethod(&m_uiThread, std::move(call), Qt::QueuedConnection);
}

bool WanXiangModule::WX_Send(const QString& Info, const QString& Password, std::uint32_t AType,
                             std::uint32_t wxID) {
    const QByteArray payload = WanXiang::encodePayload(Info, Password);
    ++WX_ANum;
    const QByteArray frame = WanXiang::encodeFrame(wxID, AType, WX_ANum, payload);
    if (!WanXiang) {
        services().log().add(QStringLiteral("IdException Send : Not connected"));
        return false;
    }
    if (!WanXiang->writeAll(frame)) {
        services().log().add(QStringLiteral("IdException Send : ") + WanXiang->lastError());
        return false;
    }
    if (services().monitor().isOn())
        showSent(Info, AType, payload, frame);
    return true;
}

void WanXiangModule::showSent(const QString& Info, std::uint32_t AType, const QByteArray& payload,
                              const QByteArray& frame) {
    Monitor& monitor = services().monitor();
    monitor.JK_Send_ADD(QStringLiteral("WX Send AType : 0x") + WanXiang::typeHex(AType));
    monitor.JK_Send_ADD(QStringLiteral("WX Send Info : ") +
                        masked(Info, services().config().parameters.WX_Token));
    monitor.JK_Send_ADD(QStringLiteral("WX Send EncryStr + Base64 : ") +
                        QString::fromLatin1(payload));
    monitor.JK_Send_ADD(QStringLiteral("WX Send Data : "));
    monitor.JK_Send_ADD(WanXiang::hexDumpLines(frame).join(QStringLiteral("\r\n")));
    monitor.JK_Send_ADD(QStringLiteral("WX Send Data Length : ") + QString::number(frame.size()));
}

bool WanXiangModule::WX_Login(const QString& token, const QString& password, const QString& JfIP,
                              const QString& JfPort, std::uint32_t wxID) {
    MainLog& log = services().log();
    const std::int32_t port = Text::strToIntDef(JfPort, WanXiang::kDefaultPort);
    if (port < 0 || port > 65535) {
        log.add(QStringLiteral("WX Connect Error : %1:%2: Port out of range").arg(JfIP).arg(port));
        return false;
    }
    if (!WanXiang->connectTo(JfIP, static_cast<std::uint16_t>(port), m_options.connectTimeoutMs)) {
        log.add(QStringLiteral("WX Connect Error : ") + WanXiang->lastError());
        return false;
    }
    return WX_Send(WanXiang::loginText(token), password, WanXiang::kLogin, wxID);
}

void WanXiangModule::loginProcedure(std::uint32_t p) {
    if (m_shuttingDown)
        return;
    MainLog& log = services().log();
    WXHeartDog.stop();
    log.add(QStringLiteral("开始登陆万象... ") + QString::number(WX_LoginCS));
    if (WX_LoginCS >= kMaxLoginAttempts) {
        for (int i = 0; i < 5; ++i)
            log.add(QStringLiteral("登录万象计费故障，请关闭系统并重新启动..."));
        return;
    }
    ++WX_LoginCS;
    if ((p == 1 || p == 3) && WanXiang) {
        // The reader's end posts 2024 with 0, which brings the procedure back.
        stopReader();
        return;
    }
    releaseConnection();
    createClient();
    const PrinterParameters& params = services().config().parameters;
    if (WX_Login(params.WX_Token, params.WX_Password, params.WX_IP, params.WX_Port,
                 params.WX_CSID)) {
        WX_LoginCS = 0;
        startReader();
    } else {
        WindowMessages::post(kLoginRequest, 2, 0);
    }
}

void WanXiangModule::createClient() {
    WanXiang = std::make_unique<TcpClient>();
    const unsigned generation = ++m_generation;
    WanXiang->setStatusHandler([this, generation](TcpClient::Status status, const QString& text) {
        onUiThread([this, generation, status, text] { WanXiang1Status(generation, status, text); });
    });
}

void WanXiangModule::startReader() {
    const QString handled = m_ui.handledTypes();
    const QString keep =
        handled + (handled.endsWith(u',') ? QString() : QStringLiteral(",")) + m_ui.returnedTypes();
    MyWXThread = std::make_unique<TWX_Read>(
        std::make_unique<TcpClientSource>(*WanXiang), WX_Info,
        services().config().parameters.WX_Password, keep, services().monitor().isOn(),
        [this](const QString& line) { onUiThread([this, line] { services().log().add(line); }); },
        m_options.readTimeoutMs);
    TWX_Read* reader = MyWXThread.get();
    [[maybe_unused]] const bool started = m_readerTask.start(
        QStringLiteral("TWX_Read"),
        [reader](const BackgroundTask::Control& control) { reader->Execute(control); });
}

void WanXiangModule::stopReader() {
    m_readerTask.stop();
}

void WanXiangModule::releaseConnection() {
    // No thread outlives the socket it reads.
    m_readerTask.stop();
    MyWXThread.reset();
    WanXiang.reset();
}

void WanXiangModule::WanXiang1Status(unsigned generation, TcpClient::Status status,
                                     const QString& text) {
    if (status == TcpClient::Status::Disconnected && generation == m_generation &&
        m_readerTask.isRunning())
        stopReader();
    MainLog& log = services().log();
    log.add(QStringLiteral("WX : ") + text);
    log.add(statusName(status));
}

void WanXiangModule::loginConfirmed() {
    services().log().add(QStringLiteral("登录万象计费服务器 成功"));
    if (m_ui.keepAlive())
        WXHeartDog.start();
    WX_LoginCS = 0;
}

void WanXiangModule::WXHeartDogTimer() {
    const PrinterParameters& params = services().config().parameters;
    if (WX_Send(QString(), params.WX_Password, WanXiang::kHeartbeat, params.WX_CSID))
        return;
    WXHeartDog.stop();
    // The reader's end starts the reconnection (2024 with 0).
    stopReader();
}

void WanXiangModule::N20Click() {
    if (m_ui.askLogin(isConnected()))
        WindowMessages::post(kLoginRequest, 3, 0);
}

void WanXiangModule::command4(const Command& command) {
    switch (Text::strToIntDef(command.field(3), -1)) {
    case 0: {
        const QString typeText = command.field(5);
        std::int32_t type = 0;
        if (!Text::tryStrToInt(typeText, type))
            throw std::invalid_argument(
                QStringLiteral("'%1' is not a valid integer value").arg(typeText).toStdString());
        const PrinterParameters& params = services().config().parameters;
        WX_Send(command.field(4), params.WX_Password, static_cast<std::uint32_t>(type),
                params.WX_CSID);
        break;
    }
    case 1:
        WX_AcceptInfo_IM_Name = command.field(4);
        break;
    default:
        break;
    }
}

void WanXiangModule::routeFrame(std::uint32_t AType, std::uint32_t number) {
    Monitor& monitor = services().monitor();
    MainLog& log = services().log();
    if (monitor.isOn())
        monitor.JK_Write_ADDStrings(QStringLiteral("WX_Info_List :"), WX_Info.entries());
    if (AType == WanXiang::kLoginConfirmed) {
        loginConfirmed();
        return;
    }
    const QString hex = WanXiang::typeHex(AType);
    const QString name = hex + u'-' + QString::number(number);
    if (!WanXiang::typeListed(hex, m_ui.hiddenTypes()))
        log.add(QStringLiteral("接受万象消息 : ") + hex);
    if (WanXiang::typeListed(hex, m_ui.handledTypes())) {
        const QString text = WX_Info.value(name);
        if (monitor.isOn()) {
            monitor.JK_Accept_ADD(QStringLiteral("WX Accept AType : 0x") + hex);
            monitor.JK_Accept_ADD(QStringLiteral("WX Accept Info : ") + text);
        }
        if (!WX_GIS_Exec(hex, text))
            reportGisFailure(hex, text);
    }
    if (WanXiang::typeListed(hex, m_ui.returnedTypes()) && !WX_AcceptInfo_IM_Name.isEmpty()) {
        const QString text = WX_Info.value(name);
        services().session().SendInfomation(hex + QStringLiteral("<m>") + text,
                                            WX_AcceptInfo_IM_Name);
        if (monitor.isOn()) {
            monitor.JK_Send_ADD(QStringLiteral("AcceptName : ") + WX_AcceptInfo_IM_Name);
            monitor.JK_Send_ADD(QStringLiteral("WX AType : 0x") + hex);
            monitor.JK_Send_ADD(QStringLiteral("WX Info : ") + text);
        }
    }
    WX_Info.remove(name);
}

void WanXiangModule::reportGisFailure(const QString& hex, const QString& text) {
    Monitor& monitor = services().monitor();
    monitor.JK_Send_ADD(QStringLiteral("WX Send GIS : Error"));
    monitor.JK_Send_ADD(QStringLiteral("AWX_Info : ") + text);
    MainLog& log = services().log();
    log.add(QStringLiteral("WX Send GIS : Error"));
    log.add(QStringLiteral("AType : ") + hex);
    QString table = QStringLiteral("WX_Info : ");
    for (const QString& entry : WX_Info.entries())
        table += entry + QStringLiteral("\r\n");
    log.add(table);
}

QString WanXiangModule::gisUrl(const QString& AType, const QString& password,
                               const QString& Info) const {
    const AgentConfig& config = services().config();
    const PrinterParameters& params = config.parameters;
    const QStringList pairs = {
        QStringLiteral("HYDWID=") + params.APP_ID,
        QStringLiteral("Password=") + password,
        QStringLiteral("Pagename=") + URLEncodeUTF8(APP_PageName),
        QStringLiteral("AType=") + AType,
        QStringLiteral("WXID=") + params.WX_ID,
        QStringLiteral("IMIP=") + params.IP,
        QStringLiteral("IMPORT=") + QString::number(params.Port),
        QStringLiteral("PrintID=") + config.PrinterID,
        QStringLiteral("Info=") + URLEncodeUTF8(Info),
    };
    return QStringLiteral("http://") + params.GIS_IP + u':' + params.GIS_Port +
           QStringLiteral("/?") + pairs.join(u'&');
}

bool WanXiangModule::WX_GIS_Exec(const QString& AType, const QString& Info) {
    if (Info.isEmpty())
        return false;
    APP_PageName = AType;
    Monitor& monitor = services().monitor();
    if (monitor.isOn())
        monitor.JK_Send_ADD(QStringLiteral("WX GIS Send : ") +
                            gisUrl(AType, WanXiang::secretMask(), Info));
    const QString url = gisUrl(AType, services().config().parameters.APP_MM, Info);
    if (Net::httpGet(url).ok)
        return true;
    QThread::msleep(static_cast<unsigned long>(m_options.gisRetryDelayMs));
    return Net::httpGet(url).ok;
}
