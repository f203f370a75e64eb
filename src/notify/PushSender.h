#pragma once

#include "notify/PushEntry.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class WebSocketClient;

// The waits of a push; tests pass shorter ones.
struct PushTimings {
    std::chrono::milliseconds settle{500};          // after opening, before the frame is sent
    std::chrono::milliseconds replyWait{200};       // after sending, before the reply is read
    std::chrono::milliseconds connectTimeout{3000}; // a server that does not accept by then fails
};

// Makes the push's own WebSocket client, separate from the IM session's.
using WebSocketClientFactory = std::function<std::unique_ptr<WebSocketClient>()>;

// One push of a confirm-popup entry over a WebSocket client of its own, as a small state
// machine on the event loop: open; once the settle time has passed and the connection is up,
// send the entry's frame; after the reply wait, the last message that arrived decides: Ok for
// "Sys_Send_OK", NotConfirmed for anything else or nothing. An error of the client, a
// connection lost before the frame went out, or no connection within the connect time-out ends
// it as Failed. finished() comes exactly once; the client is closed by then.
class PushSender final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PushSender)

public:
    enum class Outcome { Ok, NotConfirmed, Failed };

    PushSender(std::unique_ptr<WebSocketClient> client, PushEntry entry, PushTimings timings = {},
               QObject* parent = nullptr);
    ~PushSender() override;

    void start();

Q_SIGNALS:
    // `reason` is set for Failed.
    void finished(PushSender::Outcome outcome, const QString& reason);

private:
    void sendWhenReady();
    void finish(Outcome outcome, const QString& reason = {});

    std::unique_ptr<WebSocketClient> m_client;
    PushEntry m_entry;
    PushTimings m_timings;
    QTimer m_settleTimer;
    QTimer m_replyTimer;
    QTimer m_connectTimer;
    QString m_lastMessage;
    bool m_settled = false;
    bool m_connected = false;
    bool m_sent = false;
    bool m_finished = false;
};
