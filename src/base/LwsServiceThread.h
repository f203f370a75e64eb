#pragma once

#include "base/WebSocketClient.h"
#include "base/WebSocketTransport.h"

#include <memory>

// What the service thread needs to know before it starts.
struct LwsServiceOptions {
    // libwebsockets' own connect and handshake time-outs, which only back up the link's timers.
    int backstopSeconds = 30;
    // No more than this is ever held for one incoming message, whatever a frame header says.
    quint64 maxMessageBytes = 16 * 1024 * 1024;
    // With `tls.on` the context can make TLS connections, trusting the system's CAs and those
    // of `tls.caFile`.
    WebSocketTls tls;
};

// The WebSocket transport over libwebsockets (RFC 6455): ws:// over plain TCP, or wss:// over
// OpenSSL with the server's certificate verified (the chain, its dates and the host), no proxy,
// no extensions (no compression), one libwebsockets context serviced by a thread of its own. It
// is the only code that calls libwebsockets.
//
// The owner's thread hands it commands through a queue under a lock, waking the service with
// lws_cancel_service() (which any thread may call); everything else touches libwebsockets on the
// service thread only. Text messages are collected from their fragments and decoded as a whole
// (RFC 6455 5.4, 5.6: fragments may end inside a UTF-8 character), with replacement characters
// for bytes that are not UTF-8; binary messages are not read. A message over the bound closes
// the connection with 1009. Destroying it stops the thread and closes what is left, silently.
class LwsServiceThread final : public WebSocketTransport {
public:
    // Nullptr when the library cannot start (no context).
    static std::unique_ptr<LwsServiceThread> start(const LwsServiceOptions& options,
                                                   QObject& receiver, EventHandler handler);
    ~LwsServiceThread() override;

    void connectTo(quint64 link, const QString& address, int port, const QByteArray& hostHeader,
                   const QString& tlsHost) override;
    void sendText(quint64 link, const QByteArray& utf8) override;
    void ping(quint64 link) override;
    void close(quint64 link) override;
    void abort(quint64 link) override;

private:
    class Loop; // the service thread: the context, the command queue and the connections

    explicit LwsServiceThread(std::unique_ptr<Loop> loop);

    std::unique_ptr<Loop> m_loop;
};
