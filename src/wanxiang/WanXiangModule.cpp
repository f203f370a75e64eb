/*
 * Runs the link to the billing server from the user-interface thread: it connects, logs in, starts
 * a reader as a background task, sends texts and heartbeats, and routes received frames to the GIS
 * queue or to the recipient set by command 4. A posted login request reaches loginProcedure(),
 * which either arms a pause or calls attempt() to replace client and reader. Status changes and
 * log lines from other threads come in through onUiThread(), while WX_Info and m_pendingFrames are
 * shared with the reader directly. The reader must be joined before its client is destroyed;
 * releaseConnection() keeps that order.
 */
#include "wanxiang/WanXiangModule.h"

#include "base/HttpClient.h"
#include "base/MyFunctions.h"
#include "base/WindowMessage.h"
#include "session/SessionServices.h"
#include "wanxiang/WanXiangFrame.h"
#include "wanxiang/WanXiangUi.h"
#include "wanxiang/WXRead.h"

#include <QCoreApplication>
#include <QThread>

#include <stdexcept>

namespace {

// The message's first parameter tells loginProcedure() why it came: 0 after a reader's end, 2
// after a failed attempt, 3 from the operator.
constexpr int kLoginRequest = WindowMessages::kWanXiangLogin;

// There is no default case, so a compiler that checks switches can point out a status added later;
// a value outside the enumeration gives an empty line.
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

// How many entries and characters of each the "WX_Info : " failure line shows.
constexpr qsizetype kShownEntries = 10;
constexpr qsizetype kShownEntryChars = 200;
// How many bytes of a sent frame the monitor's dump shows.
constexpr qsizetype kShownDumpBytes = 1024;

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
    , m_options(options)
    , m_textsDropped(
          dropTally(QStringLiteral("WX Read : 待处理的万象消息过多，已丢弃最早的 %1 条")))
    , m_framesDropped(
          dropTally(QStringLiteral("WX Read : 万象消息通知积压过多，已丢弃最早的 %1 条")))
    , m_gisDropped(
          dropTally(QStringLiteral("WX Send GIS : 等待发送的请求过多，已丢弃最早的 %1 条")))
    , m_gis({options.gisRetryDelayMs},
            [this](const GisForwarder::Request& request, bool answered) {
                // Failures are reported through onUiThread() because the callback may run on the
                // forwarder's thread, while the report writes to the monitor and the log.
                if (!answered)
                    onUiThread([this, hex = request.hex, text = request.shownText] {
                        reportGisFailure(hex, text);
                    });
            })
    , m_pacing(options.firstReconnectPauseMs, options.maxReconnectPauseMs) {
    // A precise timer: a coarse one may fire up to 5 % early, and the heartbeat is every 30 s.
    WXHeartDog.setTimerType(Qt::PreciseTimer);
    WXHeartDog.setInterval(kHeartbeatMs);
    // m_uiThread is the context object of these connections: the slots run in its thread, and the
    // connections end when it is destroyed.
    QObject::connect(&WXHeartDog, &QTimer::timeout, &m_uiThread, [this] { WXHeartDogTimer(); });
    m_reconnectTimer.setSingleShot(true);
    // Calls attempt() and not loginProcedure(), since the pause has just been served and must not
    // be weighed again.
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, &m_uiThread, [this] { attempt(0); });
    m_lastingTimer.setSingleShot(true);
    m_lastingTimer.setInterval(options.lastingConnectionMs);
    QObject::connect(&m_lastingTimer, &QTimer::timeout, &m_uiThread,
                     [this] { connectionLasted(); });
    services.dispatcher().setHandler(QStringLiteral("4"),
                                     [this](const Command& c) { command4(c); });
    WindowMessageRouter& router = services.router();
    router.add(WindowMessages::kWanXiangFrame, [this](const WindowMessageEvent& message) {
        const PendingFrames::Frame frame =
            m_pendingFrames.take({message.wParam(), message.lParam()});
        routeFrame(frame.type, frame.number);
    });
    router.add(kLoginRequest,
               [this](const WindowMessageEvent& message) { loginProcedure(message.wParam()); });
}

// Stops both background workers here too, as shuttingDown() may not have run before; their
// callbacks capture `this` and must have ended before the members go.
WanXiangModule::~WanXiangModule() {
    m_shuttingDown = true;
    m_gis.stop();
    releaseConnection();
}

void WanXiangModule::shuttingDown() {
    // Nothing more is sent on the way out, and no reconnection starts.
    m_shuttingDown = true;
    // Timers first, then the two workers: once both have stopped, no more lines can be queued
    // behind the delivery further down.
    WXHeartDog.stop();
    m_reconnectTimer.stop();
    m_lastingTimer.stop();
    m_gis.stop();
    releaseConnection();
    // The lines that the reader's and the GIS thread left queued (the link's end among them)
    // go into the log before it is saved.
    QCoreApplication::sendPostedEvents(&m_uiThread, QEvent::MetaCall);
    // A report still waiting out its delay may find no event loop to fire in, so the counts are
    // written now.
    for (DropTally* tally : {&m_textsDropped, &m_framesDropped, &m_gisDropped})
        tally->flush();
}

DropTally WanXiangModule::dropTally(QString line) {
    return DropTally(
        std::move(line), [this](auto report) { reportDropsLater(std::move(report)); },
        [this](const QString& text) { services().log().add(text); });
}

void WanXiangModule::reportDropsLater(std::function<void()> report) {
    // Queued to the user-interface thread, which waits a moment more, so that the drops of one
    // burst, however its frames come in, are one line.
    QMetaObject::invokeMethod(
        &m_uiThread,
        [this, report = std::move(report)] {
            QTimer::singleShot(m_options.dropReportDelayMs, &m_uiThread, report);
        },
        Qt::QueuedConnection);
}

// A call from another thread is queued and not waited for. Were it waited for, releaseConnection()
// could block for ever, joining a reader that itself waits for this thread.
void WanXiangModule::onUiThread(std::function<void()> call) {
    if (QThread::currentThread() == m_uiThread.thread())
        call();
    else
        QMetaObject::invokeMethod(&m_uiThread, std::move(call), Qt::QueuedConnection);
}

bool WanXiangModule::WX_Send(const QString& Info, const QString& Password, std::uint32_t AType,
                             std::uint32_t wxID) {
    // The member WanXiang and the namespace share a name; in front of "::" the language looks up
    // only namespaces and types, so this finds the namespace.
    const QByteArray payload = WanXiang::encodePayload(Info, Password);
    // The counter advances before the connection is checked, so a failed send uses up a number
    // too.
    ++WX_ANum;
    const QByteArray frame = WanXiang::encodeFrame(wxID, AType, WX_ANum, payload);
    // There is no client between releaseConnection() and the next createClient(), for instance
    // during a reconnection pause; a command that sends then ends here with a log line.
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
    // Masked before it is shortened: the other way round, a token lying across the cut would show
    // its first characters.
    monitor.JK_Send_ADD(QStringLiteral("WX Send Info : ") +
                        WanXiang::shownText(masked(Info, services().config().parameters.WX_Token)));
    monitor.JK_Send_ADD(QStringLiteral("WX Send EncryStr + Base64 : ") +
                        WanXiang::shownText(QString::fromLatin1(payload)));
    monitor.JK_Send_ADD(QStringLiteral("WX Send Data : "));
    // The dump covers only the start of a long frame, while the length line below gives the full
    // size.
    QString dump = WanXiang::hexDumpLines(frame.left(kShownDumpBytes)).join(QStringLiteral("\r\n"));
    if (frame.size() > kShownDumpBytes)
        dump += QStringLiteral("\r\n…（另有 %1 字节未显示）").arg(frame.size() - kShownDumpBytes);
    monitor.JK_Send_ADD(dump);
    monitor.JK_Send_ADD(QStringLiteral("WX Send Data Length : ") + QString::number(frame.size()));
}

// Needs a client from createClient(), as WanXiang is used without a check. True means that the
// connection stands and the login frame is written; the server's consent arrives later as a
// kLoginConfirmed frame in routeFrame().
bool WanXiangModule::WX_Login(const QString& token, const QString& password, const QString& JfIP,
                              const QString& JfPort, std::uint32_t wxID) {
    MainLog& log = services().log();
    const std::int32_t port = Text::strToIntDef(JfPort, WanXiang::kDefaultPort);
    // Checked before the cast to 16 bits, which would wrap: 70000 would become port 4464.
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
    // No heartbeat may go out while the login is redone; loginConfirmed() starts the timer again.
    // A pending reconnection is cancelled as well, so that it cannot bring a second attempt after
    // this one.
    WXHeartDog.stop();
    m_reconnectTimer.stop();
    if (p == 0 && pauseBeforeReconnecting())
        return;
    if (p != 0)
        m_pacing.reset(); // the start-up, the operator or a failed attempt: at once again
    attempt(p);
}

// One try at logging in. WX_LoginCS counts tries and returns to 0 once a login frame is sent or
// confirmed, so the limit applies to failures in a row. At the limit no further request is posted,
// which ends the chain of retries.
void WanXiangModule::attempt(std::uint32_t p) {
    MainLog& log = services().log();
    logRoutine(QStringLiteral("开始登陆万象... ") + QString::number(WX_LoginCS));
    if (WX_LoginCS >= kMaxLoginAttempts) {
        for (int i = 0; i < 5; ++i)
            log.add(QStringLiteral("登录万象计费故障，请关闭系统并重新启动..."));
        return;
    }
    ++WX_LoginCS;
    if ((p == 1 || p == 3) && WanXiang) {
        // The reader's end posts 2024 with 0, which brings the procedure back.
        m_restartRequested = true;
        stopReader();
        return;
    }
    // Must come before createClient(): assigning the new client destroys the old one, and a reader
    // still running would be left with a dangling reference to it.
    releaseConnection();
    createClient();
    const PrinterParameters& params = services().config().parameters;
    if (WX_Login(params.WX_Token, params.WX_Password, params.WX_IP, params.WX_Port,
                 params.WX_CSID)) {
        WX_LoginCS = 0;
        startReader();
    } else {
        m_pacing.reset();
        // Posted, not called, so that the event loop handles other messages between two failed
        // attempts and the attempts do not nest.
        WindowMessages::post(kLoginRequest, 2, 0);
    }
}

// Judges the connection that has just ended. False means log in at once; true means that
// m_reconnectTimer is armed and will call attempt(0). Clearing m_readerStarted makes one reader's
// end count once, even if a second request with 0 follows.
bool WanXiangModule::pauseBeforeReconnecting() {
    if (!m_readerStarted)
        return false;
    m_readerStarted = false;
    m_lastingTimer.stop();
    // A reader stopped for a new login says nothing about the server.
    const bool lasted = m_connectionLasted || m_restartRequested;
    m_restartRequested = false;
    const int before = m_pacing.pauseMs();
    const int pause = m_pacing.connectionEnded(lasted);
    if (pause == 0)
        return false;
    releaseConnection();
    // Logged when the length changes, so a server that keeps dropping the link at an unchanged
    // pause does not fill the log.
    if (pause != before)
        services().log().add(QStringLiteral("WX : 万象连接在登录后很快断开，%1 秒后重新登录")
                                 .arg(ReconnectPacing::secondsText(pause)));
    m_reconnectTimer.start(pause);
    return true;
}

void WanXiangModule::connectionLasted() {
    // The timer can fire after the reader has ended but before its request is handled; such a link
    // must not count as lasting.
    if (!m_readerTask.isRunning())
        return;
    m_connectionLasted = true;
    if (!m_pacing.pacing())
        return;
    m_pacing.reset();
    services().log().add(QStringLiteral("WX : 万象连接已恢复稳定"));
}

// Writes the ordinary progress lines, which are left out while reconnections are being paced;
// errors go to the log directly and so still appear.
void WanXiangModule::logRoutine(const QString& line) {
    if (!m_pacing.pacing())
        services().log().add(line);
}

void WanXiangModule::createClient() {
    WanXiang = std::make_unique<TcpClient>();
    // Status calls may be queued and arrive after their client has been replaced. If client 1
    // reports Disconnected while m_generation is already 2, WanXiang1Status() still logs it but
    // leaves the reader of client 2 running.
    const unsigned generation = ++m_generation;
    WanXiang->setStatusHandler([this, generation](TcpClient::Status status, const QString& text) {
        onUiThread([this, generation, status, text] { WanXiang1Status(generation, status, text); });
    });
}

void WanXiangModule::startReader() {
    const QString handled = m_ui.handledTypes();
    // The comma keeps the two lists apart: "804A" and "8083" joined without it give "804A8083", in
    // which "804A," is no longer found.
    const QString keep =
        handled + (handled.endsWith(u',') ? QString() : QStringLiteral(",")) + m_ui.returnedTypes();
    MyWXThread = std::make_unique<TWX_Read>(
        std::make_unique<TcpClientSource>(*WanXiang), WX_Info,
        services().config().parameters.WX_Password, keep, services().monitor().isOn(),
        [this](const QString& line) { onUiThread([this, line] { services().log().add(line); }); },
        m_options.readTimeoutMs, m_options.maxReadMs,
        TWX_Read::Backlog{&m_pendingFrames, &m_textsDropped, &m_framesDropped});
    // The task gets a plain pointer, so MyWXThread must keep the reader alive until m_readerTask
    // has been joined.
    TWX_Read* reader = MyWXThread.get();
    [[maybe_unused]] const bool started = m_readerTask.start(
        QStringLiteral("TWX_Read"),
        [reader](const BackgroundTask::Control& control) { reader->Execute(control); });
    m_readerStarted = true;
    // Each connection has to prove itself anew: it counts as lasting only when this timer runs out
    // with the reader still at work.
    m_connectionLasted = false;
    m_lastingTimer.start();
}

void WanXiangModule::stopReader() {
    // The reader ends after its read under way, within one read time-out, and then asks for
    // the next login itself.
    m_readerTask.requestStop();
}

void WanXiangModule::releaseConnection() {
    if (m_readerTask.isRunning()) {
        // Ends the read under way at once, so the join below waits for no read.
        m_readerTask.requestStop();
        if (WanXiang)
            WanXiang->shutdown();
    }
    // No thread outlives the socket it reads.
    m_readerTask.stop();
    // The reader goes before the client because its byte source holds a reference to *WanXiang.
    // With nothing running, the whole method does no more than these resets, so repeated calls do
    // no harm.
    MyWXThread.reset();
    WanXiang.reset();
}

void WanXiangModule::WanXiang1Status(unsigned generation, TcpClient::Status status,
                                     const QString& text) {
    if (status == TcpClient::Status::Disconnected && generation == m_generation &&
        m_readerTask.isRunning())
        stopReader();
    logRoutine(QStringLiteral("WX : ") + text);
    logRoutine(statusName(status));
}

void WanXiangModule::loginConfirmed() {
    services().log().add(QStringLiteral("登录万象计费服务器 成功"));
    // Heartbeats begin only after the server's confirmation, not when the login frame is sent. A
    // timer already running starts its interval afresh.
    if (m_ui.keepAlive())
        WXHeartDog.start();
    WX_LoginCS = 0;
}

void WanXiangModule::WXHeartDogTimer() {
    const PrinterParameters& params = services().config().parameters;
    // The heartbeat doubles as a test of the link, since a failed write is what starts the
    // recovery below.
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

// Field 3 selects the action: 0 sends the text of field 4 with the type in field 5, 1 names the
// recipient of returned messages. Other values and text that is no number do nothing.
void WanXiangModule::command4(const Command& command) {
    switch (Text::strToIntDef(command.field(3), -1)) {
    case 0: {
        const QString typeText = command.field(5);
        std::uint32_t type = 0;
        // A bad type is refused before WX_Send(), so no frame goes out and no counter value is
        // used up.
        if (!WanXiang::tryCommandType(typeText, type))
            throw std::invalid_argument(
                QStringLiteral("'%1' is not a valid integer value").arg(typeText).toStdString());
        const PrinterParameters& params = services().config().parameters;
        WX_Send(command.field(4), params.WX_Password, type, params.WX_CSID);
        break;
    }
    case 1:
        // An empty name switches returning off, as routeFrame() tests for it.
        WX_AcceptInfo_IM_Name = command.field(4);
        break;
    default:
        break;
    }
}

// Handles one received frame. Type and poll counter rebuild the name under which the reader stored
// the text, for example "8083-17". The handled and returned lists are tested independently, so a
// type on both goes to the GIS queue and to the recipient.
void WanXiangModule::routeFrame(std::uint32_t AType, std::uint32_t number) {
    Monitor& monitor = services().monitor();
    MainLog& log = services().log();
    if (monitor.isOn())
        monitor.JK_Write_ADDStrings(QStringLiteral("WX_Info_List :"),
                                    WX_Info.shownEntries(kShownEntries, kShownEntryChars));
    if (AType == WanXiang::kLoginConfirmed) {
        loginConfirmed();
        return;
    }
    const QString hex = WanXiang::typeHex(AType);
    const QString name = WanXiang::infoName(hex, number);
    // A hidden type loses just this log line; it is routed like the others.
    if (!WanXiang::typeListed(hex, m_ui.hiddenTypes()))
        log.add(QStringLiteral("接受万象消息 : ") + hex);
    if (WanXiang::typeListed(hex, m_ui.handledTypes())) {
        const QString text = WX_Info.value(name);
        if (monitor.isOn()) {
            monitor.JK_Accept_ADD(QStringLiteral("WX Accept AType : 0x") + hex);
            monitor.JK_Accept_ADD(QStringLiteral("WX Accept Info : ") + WanXiang::shownText(text));
        }
        // False here means an empty text, which is also what value() gives when the entry was
        // dropped from a full table. A request that fails later is reported by the callback given
        // to m_gis.
        if (!WX_GIS_Exec(hex, text))
            reportGisFailure(hex, WanXiang::shownText(text));
    }
    if (WanXiang::typeListed(hex, m_ui.returnedTypes()) && !WX_AcceptInfo_IM_Name.isEmpty()) {
        const QString text = WX_Info.value(name);
        services().session().SendInfomation(hex + QStringLiteral("<m>") + text,
                                            WX_AcceptInfo_IM_Name);
        if (monitor.isOn()) {
            monitor.JK_Send_ADD(QStringLiteral("AcceptName : ") + WX_AcceptInfo_IM_Name);
            monitor.JK_Send_ADD(QStringLiteral("WX AType : 0x") + hex);
            monitor.JK_Send_ADD(QStringLiteral("WX Info : ") + WanXiang::shownText(text));
        }
    }
    // Last, after both uses have read the text. It also runs for types on neither list, since an
    // entry left behind would take up room in the table until pushed out.
    WX_Info.remove(name);
}

// Reached directly for an empty text and through onUiThread() for a request without an answer. In
// the second case routeFrame() has usually removed the entry long before, which is why the text is
// handed in.
void WanXiangModule::reportGisFailure(const QString& hex, const QString& shownText) {
    Monitor& monitor = services().monitor();
    monitor.JK_Send_ADD(QStringLiteral("WX Send GIS : Error"));
    monitor.JK_Send_ADD(QStringLiteral("AWX_Info : ") + shownText);
    MainLog& log = services().log();
    log.add(QStringLiteral("WX Send GIS : Error"));
    log.add(QStringLiteral("AType : ") + hex);
    // The entries still waiting, as many and as long as a line can hold.
    QString table = QStringLiteral("WX_Info : ");
    for (const QString& entry : WX_Info.shownEntries(kShownEntries, kShownEntryChars))
        table += entry + QStringLiteral("\r\n");
    log.add(table);
}

// The password is a parameter so that the monitor can show the same address with the mask in its
// place. APP_PageName must be set beforehand, as WX_GIS_Exec() does.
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

// True means queued, not delivered: the request is sent later, apart from this call.
bool WanXiangModule::WX_GIS_Exec(const QString& AType, const QString& Info) {
    if (Info.isEmpty())
        return false;
    APP_PageName = AType;
    Monitor& monitor = services().monitor();
    if (monitor.isOn())
        monitor.JK_Send_ADD(QStringLiteral("WX GIS Send : ") +
                            WanXiang::shownText(gisUrl(AType, WanXiang::secretMask(), Info)));
    // The address is complete before it is queued, so the forwarder needs nothing from the
    // module's changing fields, and a later APP_PageName cannot alter a waiting request.
    m_gisDropped.add(m_gis.enqueue({gisUrl(AType, services().config().parameters.APP_MM, Info),
                                    AType, WanXiang::shownText(Info)}));
    return true;
}
