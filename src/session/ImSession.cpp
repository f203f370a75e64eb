/*
 * Keeps a WebSocket login to the IM server alive and hands incoming commands on. The supervision
 * timer drives tick, which counts down hold-offs, closes a client without a connection and opens
 * the next attempt when no pause is running. The client's signals report how an attempt goes, and
 * attemptEnded decides whether the next one has to wait. m_slowPace sets the waits once the
 * numbered attempts are used up, m_dropPace those after repeated quick drops. Server and printer
 * id must be set before an attempt, which reads them.
 */
#include "session/ImSession.h"

#include "base/Clock.h"
#include "base/LogTime.h"
#include "base/MainLog.h"
#include "base/Monitor.h"
#include "base/ThreadCheck.h"
#include "base/WebSocketClient.h"

#include <algorithm>

// Shrinks or stretches all timings in proportion to slowFirstMs: at a tenth of its default, a
// default of 60000 ms becomes 6000. The product is formed in 64 bits so that it cannot overflow,
// and the result is at least 1 ms, so no wait vanishes through integer division.
ImRetryTimings ImRetryTimings::scaledTo(int slowFirstMs) {
    const ImRetryTimings real;
    const auto scaled = [&](int ms) {
        return std::max(1, static_cast<int>(qint64{ms} * slowFirstMs / real.slowFirstMs));
    };
    return {slowFirstMs, scaled(real.slowMaxMs), scaled(real.droppedFirstMs),
            scaled(real.droppedMaxMs), scaled(real.lastingMs)};
}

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

// Both pacers are replaced, so any pacing under way starts over. A pause already entered in
// m_nextTryAt still runs out.
void ImSession::setRetryTimings(const ImRetryTimings& timings) {
    m_retry = timings;
    m_slowPace = ReconnectPacing(timings.slowFirstMs, timings.slowMaxMs);
    m_dropPace = ReconnectPacing(timings.droppedFirstMs, timings.droppedMaxMs);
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
    // Closed before the pacing is cleared: if closing reports a disconnection at once, whatever
    // attemptEnded sets is wiped by the lines below.
    deactivateClient();
    // The operator's request: the described attempts again, at once.
    m_slowPace.reset();
    m_dropPace.reset();
    m_quickDrops = 0;
    m_nextTryAt = {};
    m_attemptOpen = false;
}

void ImSession::beginAttempt() {
    ++m_connectNumber;
    logRoutine(QStringLiteral("开始连接 IM 服务器... ") + QString::number(m_connectNumber));
    openQuietly();
}

void ImSession::openQuietly() {
    // Set before open, so that an error reported from within that call already counts as the end
    // of this attempt.
    m_attemptOpen = true;
    m_loggedInAt = {};
    m_client.open(m_host, m_port);
}

// Starting a running QTimer would restart its interval and put off the next tick, hence the check.
void ImSession::startSupervision() {
    if (!m_timer1.isActive())
        m_timer1.start();
}

void ImSession::tick() {
    Q_EMIT clockText(Log::statusClockText(m_clock.now()));
    // The tick that brings the count to 0 still returns. From 2, two ticks are skipped and the
    // third may connect.
    if (m_ifCheckWS != 0) {
        // A forced disconnection (negative) is not counted down: only an exception ends it.
        if (m_ifCheckWS > 0)
            --m_ifCheckWS;
        return;
    }
    // An active client is either closed for lack of a connection or checked for stability; a new
    // attempt waits for a later tick.
    if (m_client.isActive()) {
        if (!m_client.hasConnection())
            m_client.close();
        else
            noteLastingConnection();
        return;
    }
    if (waitingForPause())
        return;
    // With five attempts allowed, counts 0 to 4 start attempts 1 to 5. The next tick at 5 opens
    // nothing: it moves the count to 6, logs the failure and sets the first pause. From then on
    // the count stays at 6 and ticks open quietly, until a login or reset returns it to 0.
    if (m_connectNumber < kMaxAttempts) {
        beginAttempt();
    } else if (m_connectNumber == kMaxAttempts) {
        m_connectNumber = kMaxAttempts + 1;
        m_log.add(QStringLiteral("连接 IM 服务器失败... "));
        startSlowRetries();
    } else {
        openQuietly(); // one of the slow attempts
    }
}

// A null time means that no pause is set.
bool ImSession::waitingForPause() const {
    return !m_nextTryAt.isNull() && m_clock.now() < m_nextTryAt;
}

QString ImSession::withLastReason(const QString& line) const {
    return m_lastReason.isEmpty() ? line : line + QStringLiteral(" (") + m_lastReason + u')';
}

// Writes its line unconditionally, as it announces the change from numbered attempts to slow ones;
// later pauses are reported by pauseAfterEnd.
void ImSession::startSlowRetries() {
    const int pause = m_slowPace.connectionEnded(false);
    m_nextTryAt = m_clock.now().addMSecs(pause);
    m_log.add(withLastReason(QStringLiteral("IM 服务器仍然无法连接")) +
              QStringLiteral("，每 %1 秒重试一次").arg(ReconnectPacing::secondsText(pause)));
}

void ImSession::attemptEnded() {
    if (!m_attemptOpen)
        return; // the end of an attempt that ended already (an error, then the disconnection)
    m_attemptOpen = false;
    const bool loggedIn = !m_loggedInAt.isNull();
    // Measured from Sys_Login_OK, not from the opening of the socket.
    const bool lasted = loggedIn && m_loggedInAt.msecsTo(m_clock.now()) >= m_retry.lastingMs;
    m_loggedInAt = {};
    // A successful login sets the count back to 0, so the attempts that get here are slow ones
    // that ended without a login.
    if (m_connectNumber > kMaxAttempts) {
        pauseAfterEnd(m_slowPace, QStringLiteral("IM 服务器仍然无法连接"),
                      QStringLiteral("，改为每 %1 秒重试一次"));
        return;
    }
    if (!loggedIn || lasted) {
        // A failed connect or a refused login has the five-attempt rule; a lasting
        // connection ends the run.
        m_quickDrops = 0;
        m_dropPace.reset();
        return;
    }
    // One drop soon after the login is reconnected to by the rules; the next in a row is paced.
    if (++m_quickDrops < 2)
        return;
    // Reached from the second quick drop in a row. The first one sets no pause, so the next free
    // tick reconnects.
    pauseAfterEnd(m_dropPace, QStringLiteral("IM 连接在登录后很快断开"),
                  QStringLiteral("，%1 秒后重新连接"));
}

void ImSession::pauseAfterEnd(ReconnectPacing& pace, const QString& what,
                              const QString& pauseText) {
    const int before = pace.pauseMs();
    const int pause = pace.connectionEnded(false);
    m_nextTryAt = m_clock.now().addMSecs(pause);
    // Logged only when the pause has changed: going from 20 s to 20 s writes nothing, so a long
    // outage does not fill the log.
    if (pause != before)
        m_log.add(withLastReason(what) + pauseText.arg(ReconnectPacing::secondsText(pause)));
}

// Runs on ticks with a live connection, so the drop count is forgotten as soon as the connection
// has lasted, without waiting for its end. The recovery line is written only if pacing had begun;
// a single quick drop is forgotten silently.
void ImSession::noteLastingConnection() {
    if (m_quickDrops == 0 || m_loggedInAt.isNull() ||
        m_loggedInAt.msecsTo(m_clock.now()) < m_retry.lastingMs)
        return;
    m_quickDrops = 0;
    if (!m_dropPace.pacing())
        return;
    m_dropPace.reset();
    m_log.add(QStringLiteral("IM 连接已恢复稳定"));
}

// Lines about single attempts are left out while pacing() holds; the pause notices stand in for
// them.
void ImSession::logRoutine(const QString& line, bool timed) {
    if (pacing())
        return;
    if (timed)
        m_log.addTimed(line);
    else
        m_log.add(line);
}

// Once started by a login the heartbeat timer runs on through disconnections, so beats without an
// active client are skipped here.
void ImSession::heartbeatTick() {
    if (!m_client.isActive())
        return;
    m_client.sendText(QStringLiteral("Heart_Message"));
    if (m_monitor.isOn())
        m_monitor.JK_Send_ADD(QStringLiteral("IM : Heart_Message"));
}

// Must be called on the thread this object lives in. For msg "x" and acceptName "S" the frame is
// "MyWebSocket_Send<p>S<p>NoButtonInfo<c>x".
void ImSession::SendInfomation(const QString& msg, const QString& acceptName) {
    Threads::assertOwnThread(*this, "ImSession::SendInfomation");
    const QString frame = QStringLiteral("MyWebSocket_Send<p>") + acceptName +
                          QStringLiteral("<p>NoButtonInfo<c>") + msg;
    m_client.sendText(frame);
    if (m_monitor.isOn())
        m_monitor.JK_Send_ADD(frame);
}

// Same thread rule as SendInfomation, but the caller supplies the complete frame and the monitor
// gets no copy.
void ImSession::sendUnmonitored(const QString& frame) {
    Threads::assertOwnThread(*this, "ImSession::sendUnmonitored");
    m_client.sendText(frame);
}

void ImSession::onConnected() {
    // The server was reached, so a later notice must not quote the reason of an older failure. The
    // session counts as logged in only when Sys_Login_OK answers the request sent below.
    m_lastReason.clear();
    logRoutine(QStringLiteral(" 发送登陆请求 : "), true);
    logRoutine(QStringLiteral("    ") + m_client.connectionId());
    m_client.sendText(QStringLiteral("MyWebSocket_Login<p>") + m_printerId +
                      QStringLiteral("<p>Single"));
}

// The monitor sees control texts too; commandMessage carries only what handleControlText did not
// take.
void ImSession::onMessage(const QString& message) {
    if (m_monitor.isOn()) {
        m_monitor.JK_Accept_ADD(m_client.peerAddress() + u':' +
                                QString::number(m_client.peerPort()) + QStringLiteral("   ") +
                                message);
    }
    if (!handleControlText(message))
        Q_EMIT commandMessage(message);
}

// Compares whole messages, and true means that the text was consumed. Both hold-off replies set
// m_ifCheckWS before closing, so no tick can reconnect in between.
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
        // The start of the time by which attemptEnded and noteLastingConnection tell a lasting
        // connection from a quick drop.
        m_loggedInAt = m_clock.now();
        if (m_slowPace.pacing()) {
            m_slowPace.reset();
            m_log.add(QStringLiteral("IM 服务器已恢复连接"));
        }
        // The next loss of connection gets the full set of numbered attempts again. m_quickDrops
        // is kept, since a login alone does not prove the connection stable.
        m_connectNumber = 0;
        m_nextTryAt = {};
    } else if (message == QLatin1String("Sys_Login_Fail")) {
        // The count is not reset, so refused logins use up the numbered attempts just as failed
        // connects do.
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
    logRoutine(QStringLiteral(" 已经掉线 : ") + m_client.connectionId(), true);
    deactivateClient();
    attemptEnded();
}

void ImSession::onError(const QString& /*message*/) {
    // The error text is not part of this line; failures report their reason as an exception.
    logRoutine(QStringLiteral(" 出现错误 : ") + m_client.connectionId(), true);
    deactivateClient();
    attemptEnded();
}

void ImSession::onException(const QString& message) {
    // 10060 is the socket error of a connect time-out: the server may be back, so the hold-off
    // (a wait or a forced disconnection) ends.
    if (message.contains(QLatin1String("10060")))
        m_ifCheckWS = 0;
    // Kept even while the line below is suppressed, so that withLastReason can add it to the pause
    // notices.
    m_lastReason = message;
    logRoutine(QStringLiteral("出现事件 : ") + message);
}

void ImSession::deactivateClient() {
    if (m_client.isActive())
        m_client.close();
}
