#pragma once

#include <QObject>
#include <QString>

// How the session's connection is carried: ws:// in clear, or wss:// with the server's
// certificate verified against the system's trusted CAs (and those of `caFile`, a PEM file,
// when named) and the host name or address it was opened with. Nothing lets a certificate that
// does not verify through.
struct WebSocketTls {
    bool on = false;
    QString caFile;
    friend bool operator==(const WebSocketTls&, const WebSocketTls&) = default;
};

// The WebSocket client of the IM session, behind an interface so that a test can stand in for
// it. Every signal is delivered on the owner's thread, in the order the events happened, through
// the event queue, and only while the attempt it belongs to is the current one: open() begins a
// new attempt, and an event of an earlier attempt still queued then (the late "disconnected" of
// a connection that was closing) is dropped.
class WebSocketClient : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~WebSocketClient() override = default;

    // How the attempts that open() starts from now on are carried.
    void setTls(const WebSocketTls& tls) { m_tls = tls; }
    [[nodiscard]] const WebSocketTls& tls() const { return m_tls; }

    // Activates the client and starts connecting to ws://host:port/ (wss:// with TLS on) at
    // once; a failure is
    // reported through exceptionOccurred (the reason) + errorOccurred, after which the client is
    // inactive again.
    virtual void open(const QString& host, int port) = 0;
    // Deactivates the client; a live connection reports disconnected() when it has closed.
    virtual void close() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;
    // A connection object exists (connecting or open).
    [[nodiscard]] virtual bool hasConnection() const = 0;
    // Sends one text message; dropped silently without an open connection.
    virtual void sendText(const QString& text) = 0;
    // The current attempt's identifier, "{uuid}", fresh for every open().
    [[nodiscard]] virtual QString connectionId() const = 0;
    [[nodiscard]] virtual QString peerAddress() const = 0;
    [[nodiscard]] virtual quint16 peerPort() const = 0;

Q_SIGNALS:
    void connected(); // after the handshake
    void textMessageReceived(const QString& message);
    void disconnected();
    void errorOccurred(const QString& message);
    void exceptionOccurred(const QString& message);

protected:
    // Begins a new attempt: events reported for earlier ones are no longer delivered.
    void beginNewAttempt() { ++m_attempt; }
    [[nodiscard]] quint64 currentAttempt() const { return m_attempt; }

    // Queues `signal` for the current attempt. Leaving through the event queue also lets a
    // handler open a modal dialog: the messages that arrive meanwhile are delivered inside that
    // dialog's wait.
    template <typename... Args>
    void report(void (WebSocketClient::*signal)(Args...), const std::decay_t<Args>&... args) {
        QMetaObject::invokeMethod(
            this,
            [this, signal, attempt = m_attempt, args...] {
                if (attempt == m_attempt)
                    (this->*signal)(args...);
            },
            Qt::QueuedConnection);
    }

private:
    quint64 m_attempt = 0;
    WebSocketTls m_tls;
};
