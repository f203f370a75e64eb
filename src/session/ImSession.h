#pragma once

#include "base/ReconnectPacing.h"
#include "base/WebSocketClient.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

class Clock;
class MainLog;
class Monitor;

// The pauses of the IM link's paced reconnections; tests pass short ones.
struct ImRetryTimings {
    // After the five attempts failed: one quiet attempt after each pause, the pause doubling
    // from the first up to the longest, so that a server away for long is found within that.
    int slowFirstMs = 30'000;
    int slowMaxMs = 240'000;
    // Connections in a row that end within `lastingMs` of their login (a server that takes the
    // login and hangs up): from the second on, a pause doubling from the first to the longest.
    int droppedFirstMs = 10'000;
    int droppedMaxMs = 240'000;
    int lastingMs = 10'000;

    // The same proportions scaled so that the first slow pause is `slowFirstMs`.
    [[nodiscard]] static ImRetryTimings scaledTo(int slowFirstMs);
};

// The session with the IM server: login under the printer ID, heartbeats, the supervision tick
// that reconnects by fixed rules, the server's "Sys_" control texts, and the hand-off of every
// other message to the command dispatcher. Timer1 and HeartDog call tick() and heartbeatTick();
// tests call them directly. Runs on the user-interface thread.
//
// Past the fixed rules the link keeps trying: after the five attempts and the failure line, one
// attempt after each slow pause, with one line when the pace changes and one when the link is
// back; a link that keeps dropping soon after its login is reconnected to after a doubling
// pause, with one line per change and one when a connection lasts. While paced, the routine
// lines of each attempt are left out. The pauses are measured on the clock at each tick; reset()
// (command 13, the configuration editor) ends them.
class ImSession final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImSession)

public:
    static constexpr int kSupervisionMs = 5000;
    static constexpr int kHeartbeatMs = 120000;
    static constexpr int kMaxAttempts = 5;
    static constexpr int kWaitTicks = 6; // "Sys_WaitFor_Connect": 30 s

    ImSession(WebSocketClient& client, MainLog& log, Monitor& monitor, const Clock& clock,
              QObject* parent = nullptr);

    // The pauses of the paced reconnections (ImRetryTimings{} unless a test shortens them).
    void setRetryTimings(const ImRetryTimings& timings);

    // The login name sent after every connection.
    void setPrinterId(const QString& id);
    // Host and port of the next attempts.
    void setServer(const QString& host, int port);
    // How the next attempts are carried (ws:// or wss://).
    void setTls(const WebSocketTls& tls);
    // The counter := 0, the paced reconnections ended and the client deactivated if active; the
    // hold-off is left as it is.
    void reset();
    // One numbered attempt: counter + 1, the line "开始连接 IM 服务器... " + counter, connect.
    void beginAttempt();
    // Switches Timer1 on (once on, it stays on).
    void startSupervision();
    // Timer1's period, kSupervisionMs unless a test shortens it.
    void setSupervisionMs(int ms) { m_timer1.setInterval(ms); }
    // Timer1Timer: the clock text, then the hold-off countdown or the reconnection rules.
    void tick();
    // HeartDogTimer: "Heart_Message" while the client is active.
    void heartbeatTick();
    // Sends "MyWebSocket_Send<p>" + acceptName + "<p>NoButtonInfo<c>" + msg; shown in the
    // monitor when it is on. Dropped silently without a connection.
    void SendInfomation(const QString& msg, const QString& acceptName);
    // Sends a frame that the monitor does not show (the version reply).
    void sendUnmonitored(const QString& frame);

    // The connect-attempt counter: attempts since the last login or reset.
    [[nodiscard]] int connectNumber() const { return m_connectNumber; }
    // The reconnect hold-off: > 0 ticks to wait, < 0 forced off, 0 free.
    [[nodiscard]] int ifCheckWS() const { return m_ifCheckWS; }
    [[nodiscard]] bool heartbeatOn() const { return m_heartDog.isActive(); }
    [[nodiscard]] bool supervisionOn() const { return m_timer1.isActive(); }
    // Reconnections are paced: after the five failed attempts, or after quick drops.
    [[nodiscard]] bool pacing() const { return m_slowPace.pacing() || m_dropPace.pacing(); }

Q_SIGNALS:
    void clockText(const QString& text);         // status-bar panel 1, every tick
    void commandMessage(const QString& message); // every message that is not a control text

private:
    void onConnected();
    void onMessage(const QString& message);
    void onDisconnected();
    void onError(const QString& message);
    void onException(const QString& message);
    [[nodiscard]] bool handleControlText(const QString& message);
    void deactivateClient();
    void openQuietly();
    void startSlowRetries();
    void attemptEnded();
    // The next attempt waits for `pace`'s next pause; a changed pause is logged as `what`, the
    // last reason, then `pauseText` with the pause in seconds for %1.
    void pauseAfterEnd(ReconnectPacing& pace, const QString& what, const QString& pauseText);
    void noteLastingConnection();
    void logRoutine(const QString& line, bool timed = false);
    [[nodiscard]] bool waitingForPause() const;
    [[nodiscard]] QString withLastReason(const QString& line) const;

    WebSocketClient& m_client;
    MainLog& m_log;
    Monitor& m_monitor;
    const Clock& m_clock;
    QString m_printerId;
    QString m_host;
    int m_port = 0;
    int m_connectNumber = 0;
    int m_ifCheckWS = 0;
    ImRetryTimings m_retry;
    ReconnectPacing m_slowPace{m_retry.slowFirstMs, m_retry.slowMaxMs};
    ReconnectPacing m_dropPace{m_retry.droppedFirstMs, m_retry.droppedMaxMs};
    QDateTime m_nextTryAt;      // no attempt before this (null: none waits)
    QDateTime m_loggedInAt;     // the current connection's login (null: none)
    int m_quickDrops = 0;       // logged-in connections in a row that ended soon
    QString m_lastReason;       // of the latest failed attempt
    bool m_attemptOpen = false; // an attempt began and has not ended yet
    QTimer m_timer1;
    QTimer m_heartDog;
};
