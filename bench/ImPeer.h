#pragma once

// The IM server of the benchmarks that run the real agent: answers the login and sends command
// frames to the one agent. Its socket sends at once (no Nagle delay): a frame sent while the
// agent still holds back its acknowledgement of the last one would otherwise wait for it, up to
// 40 ms, whatever the agent does. It lives on the thread that made it.

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>
#include <utility>

class ImPeer final {
public:
    // Receives every frame of the agent after its login.
    using FrameFn = std::function<void(const QString& frame)>;

    explicit ImPeer(FrameFn onFrame = {})
        : m_server(QStringLiteral("bench-im"), QWebSocketServer::NonSecureMode)
        , m_onFrame(std::move(onFrame)) {
        if (!m_listener.listen(QHostAddress::LocalHost, 0))
            qFatal("cannot listen: %s", qPrintable(m_listener.errorString()));
        QObject::connect(&m_listener, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                m_server.handleConnection(socket);
            }
        });
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket* client = m_server.nextPendingConnection()) {
                m_client.reset(client);
                QObject::connect(client, &QWebSocket::textMessageReceived,
                                 [this](const QString& frame) { received(frame); });
            }
        });
    }
    ImPeer(const ImPeer&) = delete;
    ImPeer& operator=(const ImPeer&) = delete;

    [[nodiscard]] quint16 port() const { return m_listener.serverPort(); }
    [[nodiscard]] bool loggedIn() const { return m_loggedIn; }

    // Sends one text message and hands it to the kernel before returning.
    void send(const QString& frame) {
        m_client->sendTextMessage(frame);
        m_client->flush();
    }

private:
    void received(const QString& frame) {
        if (frame.startsWith(QLatin1String("MyWebSocket_Login<p>"))) {
            m_client->sendTextMessage(QStringLiteral("Sys_Login_OK"));
            m_loggedIn = true;
        } else if (m_loggedIn && m_onFrame) {
            m_onFrame(frame);
        }
    }

    QTcpServer m_listener;
    QWebSocketServer m_server;
    std::unique_ptr<QWebSocket> m_client;
    FrameFn m_onFrame;
    bool m_loggedIn = false;
};
