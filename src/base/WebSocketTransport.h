#pragma once

#include "base/WebSocketClient.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// What a WebSocket transport tells the link about one of its connections. Every connection has
// a number of the link's choosing; an event names it.
struct WebSocketLinkEvent {
    enum class Kind {
        Connected,     // the handshake is done
        Message,       // a whole text message, decoded
        Pong,          // an answer to a ping
        TooLarge,      // an incoming message passed the bound: closing with 1009
        ConnectFailed, // the TCP connect failed; the transport does not say why
        Failed,        // the attempt failed before the handshake, for `text` (empty: closed)
        Closed,        // the connection is gone; `text`: why, empty when the link closed it
    };
    Kind kind;
    quint64 link;
    QString text;
};

// The byte-moving half of the WebSocket client: it opens connections to an address, sends and
// receives frames and reports what happened; the link's state machine (WebSocketLink) decides
// everything else. Commands may be given from the owner's thread only and never wait for the
// network; events reach the owner's thread through its event queue, in order. A connection
// reports exactly one ending event (ConnectFailed, Failed or Closed) unless it was aborted.
class WebSocketTransport {
public:
    using EventHandler = std::function<void(const WebSocketLinkEvent&)>;

    WebSocketTransport() = default;
    virtual ~WebSocketTransport() = default;
    WebSocketTransport(const WebSocketTransport&) = delete;
    WebSocketTransport& operator=(const WebSocketTransport&) = delete;

    // Opens connection `link` to the numeric `address`:`port`; `hostHeader` is the Host field.
    // With a `tlsHost` the connection is TLS, the server's certificate verified for that host
    // name or address; a certificate refused fails the attempt with the reason.
    virtual void connectTo(quint64 link, const QString& address, int port,
                           const QByteArray& hostHeader, const QString& tlsHost) = 0;
    // Queues one text message on an open connection; dropped on any other.
    virtual void sendText(quint64 link, const QByteArray& utf8) = 0;
    // Queues a ping (RFC 6455 5.5.2) with an empty payload.
    virtual void ping(quint64 link) = 0;
    // Starts the closing handshake (RFC 6455 7.1.2) with 1000, a normal closure.
    virtual void close(quint64 link) = 0;
    // Drops the connection at once; none of its events is reported any more.
    virtual void abort(quint64 link) = 0;
};

// Starts a transport whose events go to `handler`, called on `receiver`'s thread while
// `receiver` lives, and whose TLS connections trust what `tls` names; nullptr when it cannot
// start.
using WebSocketTransportFactory = std::function<std::unique_ptr<WebSocketTransport>(
    QObject& receiver, WebSocketTransport::EventHandler handler, const WebSocketTls& tls)>;
