#include "session/ImSession.h"

#include "base/Clock.h"
#include "base/LogTime.h"
#include "base/MainLog.h"
#include "base/Monitor.h"
#include "base/ThreadCheck.h"
#include "base/WebSocketClient.h"

ImSession::ImSession(WebSocketClient& client, MainLog& log, Monitor& monitor, const Clock& clock,
                     QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_log(log)
    , m_monitor(monitor)
    , m_clock(clock) {
    m_timer1.setInterval(kSupervisionMs);
    m_heartDog.setInterval(kHeartbeatMs);
    connect(&m_timer1, &QTimer::timeout, this, &ImSession::tick);
    connect(&m_heartDog, &QTimer::timeout, this, &ImSession::heartbeatTick);
    connect(&m_client, &WebSocketClient::connected, this, &ImSession::onConnected);
    connect(&m_client, &WebSocketClient::textMessageReceived, this, &ImSession::onMessage);
    connect(&m_client, &WebSocketClient::disconnected, this, &ImSession::onDisconnected);
    connect(&m_client, &WebSocketClient::errorOccurred, this, &ImSession::onError);
    connect(&m_client, &WebSocketClient::exceptionOccurred, this, &ImSession::onException);
}

void ImSession::setPrinterId(const QString& id) {
    m_printerId = id;
}

void ImSession::setServer(const QString& host, int port) {
    m_host = host;
    m_port = port;
}

void ImSession::setTls(const WebSocketTls& tls) {
    m_client.setTls(tls);
}

void ImSession::reset() {
    m_connectNumber = 0;
    deactivateClient();
}

void ImSession::beginAttempt() {
    ++m_connectNumber;
    m_log.add(QStringLiteral("开始连接 IM 服务器... ") + QString::number(m_connectNumber));
    m_client.open(m_host, m_port);
}

void ImSession::startSupervision() {
    if (!m_timer1.isActive())
        m_timer1.start();
}

void ImSession::tick() {
    Q_EMIT clockText(Log::statusClockText(m_clock.now()));
    if (m_ifCheckWS != 0) {
        // A forced disconnection (negative) is not counted down: only an exception ends it.
        if (m_ifCheckWS > 0)
            --m_ifCheckWS;
        return;
    }
    if (m_client.isActive()) {
        if (!m_client.hasConnection())
            m_client.close();
        return;
    }
    if (m_connectNumber < kMaxAttempts) {
        beginAttempt();
    } else if (m_connectNumber == kMaxAttempts) {
        m_connectNumber = kMaxAttempts + 1;
        m_log.add(QStringLiteral("连接 IM 服务器失败... "));
    }
}

void ImSession::heartbeatTick() {
    if (!m_client.isActive())
        return;
    m_client.sendText(QStringLiteral("Heart_Message"));
    if (m_monitor.isOn())
        m_monitor.JK_Send_ADD(QStringLiteral("IM : Heart_Message"));
}

void ImSession::SendInfomation(const QString& msg, const QString& acceptName) {
    Threads::assertOwnThread(*this, "ImSession::SendInfomation");
    const QString frame = QStringLiteral("MyWebSocket_Send<p>") + acceptName +
                          QStringLiteral("<p>NoButtonInfo<c>") + msg;
    m_client.sendText(frame);
    if (m_monitor.isOn())
        m_monitor.JK_Send_ADD(frame);
}

void ImSession::sendUnmonitored(const QString& frame) {
    Threads::assertOwnThread(*this, "ImSession::sendUnmonitored");
    m_client.sendText(frame);
}

void ImSession::onConnected() {
    m_log.addTimed(QStringLiteral(" 发送登陆请求 : "));
    m_log.add(QStringLiteral("    ") + m_client.connectionId());
    m_client.sendText(QStringLiteral("MyWebSocket_Login<p>") + m_printerId +
                      QStringLiteral("<p>Single"));
}

void ImSession::onMessage(const QString& message) {
    if (m_monitor.isOn()) {
        m_monitor.JK_Accept_ADD(m_client.peerAddress() + u':' +
                                QString::number(m_client.peerPort()) + QStringLiteral("   ") +
                                message);
    }
    if (!handleControlText(message))
        Q_EMIT commandMessage(message);
}

bool ImSession::handleControlText(const QString& message) {
    if (message == QLatin1String("Sys_Close_Connect")) {
        m_ifCheckWS = -1;
        m_log.addTimed(QStringLiteral(" IM 服务器要求强制断线"));
        deactivateClient();
    } else if (message == QLatin1String("Sys_WaitFor_Connect")) {
        m_ifCheckWS = kWaitTicks;
        m_log.addTimed(QStringLiteral(" IM 服务器要求等待 30 后秒重连..."));
        deactivateClient();
    } else if (message == QLatin1String("Sys_Login_OK")) {
        if (!m_heartDog.isActive())
            m_heartDog.start();
        m_log.add(QStringLiteral("登陆 IM 服务器 成功"));
        m_connectNumber = 0;
    } else if (message == QLatin1String("Sys_Login_Fail")) {
        m_log.add(QStringLiteral("登陆 IM 服务器失败，自动重新登陆"));
        deactivateClient();
    } else if (message == QLatin1String("Sys_ClientOnline_OK")) {
        m_log.add(QStringLiteral("我在线"));
    } else if (message == QLatin1String("Sys_Send_OK")) {
        // Delivered: nothing to do.
    } else if (message == QLatin1String("Sys_Send_Fail")) {
        m_log.add(QStringLiteral("发送消息: 打印失败"));
    } else if (message == QLatin1String("Sys_Send_NoName")) {
        m_log.add(QStringLiteral("发送消息: 没有找到发送者"));
    } else {
        return false;
    }
    return true;
}

void ImSession::onDisconnected() {
    m_log.addTimed(QStringLiteral(" 已经掉线 : ") + m_client.connectionId());
    deactivateClient();
}

void ImSession::onError(const QString& /*message*/) {
    // The error text is not part of this line; failures report their reason as an exception.
    m_log.addTimed(QStringLiteral(" 出现错误 : ") + m_client.connectionId());
    deactivateClient();
}

void ImSession::onException(const QString& message) {
    // 10060 is the socket error of a connect time-out: the server may be back, so the hold-off
    // (a wait or a forced disconnection) ends.
    if (message.contains(QLatin1String("10060")))
        m_ifCheckWS = 0;
    m_log.add(QStringLiteral("出现事件 : ") + message);
}

void ImSession::deactivateClient() {
    if (m_client.isActive())
        m_client.close();
}
