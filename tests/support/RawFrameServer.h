#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

#include <list>

class QTcpSocket;

// A WebSocket peer on 127.0.0.1 (an ephemeral port) that writes frames byte-exact as the test
// asks, so the test controls fragmentation. It answers the opening handshake itself (RFC 6455
// 4.2.2) and reads what the client sends: text messages, pings, pongs and close frames. It runs
// on the test's thread: the test spins the event loop while it waits.
//
//   RawFrameServer server;
//   ... the client connects to server.port() ...
//   server.write(RawFrameServer::fragmented(QByteArray("你好"), 1));
//
// With `answerPings` off it never answers a ping, with `answerClose` off never a close frame;
// with `answerHandshake` off it accepts the TCP connection and says nothing, and with
// `hangUpOnRequest` it closes the connection as soon as the handshake request is complete.
// With `refuseUpgradeWith` it answers the handshake with that HTTP status.
class RawFrameServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RawFrameServer)

public:
    struct Behaviour {
        bool answerHandshake = true;
        bool hangUpOnRequest = false;
        bool answerPings = true;
        bool answerClose = true;
        QHostAddress address{QHostAddress::LocalHost}; // where it listens
        // Not empty: the handshake is answered with this status line's end ("502 Bad Gateway")
        // instead of 101, and the connection closed, as a proxy without its upstream does.
        QByteArray refuseUpgradeWith{};
    };
    // RFC 6455 5.2 opcodes.
    enum Opcode : quint8 {
        Continuation = 0x0,
        Text = 0x1,
        Binary = 0x2,
        Close = 0x8,
        Ping = 0x9,
        Pong = 0xA,
    };

    RawFrameServer();
    explicit RawFrameServer(Behaviour behaviour);
    ~RawFrameServer() override;

    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    // How the next requests are answered (a server that comes back after hanging up).
    void setBehaviour(const Behaviour& behaviour) { m_behaviour = behaviour; }

    // One unmasked server frame (RFC 6455 5.2).
    [[nodiscard]] static QByteArray frame(Opcode opcode, const QByteArray& payload,
                                          bool fin = true);
    // The header of a frame that announces `length` payload bytes (none of them follow).
    [[nodiscard]] static QByteArray frameHeader(Opcode opcode, quint64 length, bool fin = true);
    // One text message cut into frames of `pieceBytes` (the last may be shorter): a text frame,
    // then continuation frames, FIN on the last (RFC 6455 5.4).
    [[nodiscard]] static QByteArray fragmented(const QByteArray& message, qsizetype pieceBytes);
    // Text messages over the client's 16 MiB bound, streamed whole as a peer that ignores the
    // bound would: 20 MiB in one frame, and 17 MiB in 1 MiB fragments.
    struct NamedFrames {
        const char* name;
        QByteArray frames;
    };
    [[nodiscard]] static QList<NamedFrames> oversizeMessagesStreamedWhole();

    // Writes `bytes` to the latest connection as they are, at once.
    void write(const QByteArray& bytes);
    // Closes the latest connection's TCP stream without a close frame.
    void hangUp();

    // Connections accepted so far, and those of them still open.
    [[nodiscard]] int connectionCount() const { return m_connectionCount; }
    [[nodiscard]] int openConnections() const { return static_cast<int>(m_clients.size()); }
    // Connections whose handshake was answered.
    [[nodiscard]] int handshakes() const { return m_handshakes; }
    // The latest handshake request, headers included.
    [[nodiscard]] QByteArray request() const { return m_request; }
    // What the clients sent: text messages (as UTF-8 text), the data frames they came in, and
    // the control frames (the status code of each close frame, RFC 6455 5.5.1).
    [[nodiscard]] QStringList texts() const { return m_texts; }
    [[nodiscard]] int dataFrames() const { return m_dataFrames; }
    [[nodiscard]] QList<quint16> closeCodes() const { return m_closeCodes; }
    [[nodiscard]] QList<QByteArray> pongPayloads() const { return m_pongs; }
    [[nodiscard]] int pingsReceived() const { return m_pings; }
    [[nodiscard]] int closesReceived() const { return static_cast<int>(m_closeCodes.size()); }

private:
    struct Client {
        QTcpSocket* socket = nullptr;
        QByteArray input;
        bool upgraded = false;
        QByteArray message; // a fragmented message being collected
    };

    void onNewConnection();
    void onReadyRead(Client& client);
    void answerHandshake(Client& client);
    void readFrames(Client& client);
    [[nodiscard]] Client* latest();

    Behaviour m_behaviour;
    QTcpServer m_server;
    std::list<Client> m_all;  // every connection accepted, in order
    QList<Client*> m_clients; // those still open
    int m_connectionCount = 0;
    int m_handshakes = 0;
    QByteArray m_request;
    QStringList m_texts;
    QList<QByteArray> m_pongs;
    int m_pings = 0;
    int m_dataFrames = 0;
    QList<quint16> m_closeCodes;
};
