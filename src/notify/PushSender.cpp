/*
 * Sends one frame over a WebSocket and reports how it went, driven by three single-shot timers and
 * the client's signals. start() sets the settle and connect timers going and opens the connection.
 * The settle timer and the connected signal both lead to sendWhenReady(), and whichever comes
 * second sends the frame and starts the reply wait. Endings go through finish(), which lets only
 * the first outcome out.
 */
#include "notify/PushSender.h"

#include "base/WebSocketClient.h"

PushSender::PushSender(std::unique_ptr<WebSocketClient> client, PushEntry entry,
                       PushTimings timings, QObject* parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_entry(std::move(entry))
    , m_timings(timings) {
    for (QTimer* timer : {&m_settleTimer, &m_replyTimer, &m_connectTimer})
        timer->setSingleShot(true);
    m_settleTimer.setInterval(m_timings.settle);
    m_replyTimer.setInterval(m_timings.replyWait);
    m_connectTimer.setInterval(m_timings.connectTimeout);

    connect(&m_settleTimer, &QTimer::timeout, this, [this] {
        m_settled = true;
        sendWhenReady();
    });
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (!m_connected)
            finish(Outcome::Failed, QStringLiteral("%1:%2: %3 ms 内没有连上")
                                        .arg(PushEntry::text(m_entry.ServerHost))
                                        .arg(m_entry.ServerPort)
                                        .arg(m_timings.connectTimeout.count()));
    });
    connect(&m_replyTimer, &QTimer::timeout, this, [this] {
        // Only the newest message counts: Sys_Send_OK followed by another text within the wait
        // gives NotConfirmed.
        finish(m_lastMessage == QStringLiteral("Sys_Send_OK") ? Outcome::Ok
                                                              : Outcome::NotConfirmed);
    });
    connect(m_client.get(), &WebSocketClient::connected, this, [this] {
        m_connected = true;
        m_connectTimer.stop();
        sendWhenReady();
    });
    connect(m_client.get(), &WebSocketClient::textMessageReceived, this,
            [this](const QString& message) { m_lastMessage = message; });
    connect(m_client.get(), &WebSocketClient::errorOccurred, this,
            [this](const QString& message) { finish(Outcome::Failed, message); });
    connect(m_client.get(), &WebSocketClient::disconnected, this, [this] {
        // Lost before the frame went out: the send cannot succeed. Afterwards the reply that
        // arrived, if any, still decides when the wait ends.
        if (!m_sent)
            finish(Outcome::Failed, QStringLiteral("%1:%2: 发送之前连接已关闭")
                                        .arg(PushEntry::text(m_entry.ServerHost))
                                        .arg(m_entry.ServerPort));
    });
}

PushSender::~PushSender() {
    if (m_client)
        m_client->close();
}

void PushSender::start() {
    m_settleTimer.start();
    // Both waits count from here, not from the connection. With the default times, a connection up
    // after 200 ms sends at 500 ms, and one up after 800 ms sends at once.
    m_connectTimer.start();
    m_client->open(PushEntry::text(m_entry.ServerHost), m_entry.ServerPort);
}

void PushSender::sendWhenReady() {
    if (m_finished || m_sent || !m_settled || !m_connected)
        return;
    // Set before sendText(), so that a disconnect signalled during the send is not taken for a
    // loss before sending.
    m_sent = true;
    m_client->sendText(m_entry.frame());
    m_replyTimer.start();
}

void PushSender::finish(Outcome outcome, const QString& reason) {
    if (m_finished)
        return;
    m_finished = true;
    m_settleTimer.stop();
    m_replyTimer.stop();
    m_connectTimer.stop();
    // Cut off before close(), so that signals the client gives while closing reach no handler
    // here.
    m_client->disconnect(this);
    m_client->close();
    Q_EMIT finished(outcome, reason);
}
