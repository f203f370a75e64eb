#pragma once

#include <QObject>
#include <QString>

// The WebSocket client of the IM session, behind an interface so that a test can stand in for
// it. Every signal is delivered on the owner's thread, in the order the events happened.
class WebSocketClient : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~WebSocketClient() override = default;

    // Activates the client and starts connecting to ws://host:port/ at once; a failure is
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
};
