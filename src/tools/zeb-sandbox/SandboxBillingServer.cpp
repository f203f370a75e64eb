/*
 * Plays the server side of the framed billing protocol over TCP. onReadyRead gathers bytes in a
 * buffer per socket, cuts them into whole frames and decodes them; handle() picks the answer by
 * command type, and send() encodes and writes it. A buffer in m_input lasts from the socket's
 * first bytes until it disconnects, while the frame counter is shared by all connections.
 */
#include "SandboxBillingServer.h"

#include "SandboxOutput.h"

#include "wanxiang/WanXiangFrame.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace {
const QString kDemoEvent = QStringLiteral("{\"event\":\"上机\",\"seat\":\"A01\",\"hours\":2}");
} // namespace

SandboxBillingServer::SandboxBillingServer(QObject* parent)
    : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &SandboxBillingServer::onNewConnection);
}

SandboxBillingServer::~SandboxBillingServer() {
    // The connections go first, while the state their handlers use still exists.
    const QList<QTcpSocket*> sockets = m_server.findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
}

bool SandboxBillingServer::listen(const QHostAddress& address, quint16 port) {
    return m_server.listen(address, port);
}

// The order of these eleven values is the contract: parameterReply puts four fields in front, so
// the first one here becomes field 5 and gisPort field 15. A value added or dropped shifts those
// after it.
QStringList SandboxBillingServer::parameterFields(const QString& host, quint16 gisPort) const {
    return {QStringLiteral("WX-SANDBOX"),
            host,
            QString::number(port()),
            QString::number(kClient),
            kToken,
            kPassword,
            QStringLiteral("SANDBOX"),
            QString(),
            QStringLiteral("sandbox-gis"),
            host,
            QString::number(gisPort)};
}

void SandboxBillingServer::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        sandboxSay(QStringLiteral("wanxiang: connection from ") + socket->peerAddress().toString());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_input.remove(socket);
            sandboxSay(QStringLiteral("wanxiang: connection closed"));
            socket->deleteLater();
        });
    }
}

void SandboxBillingServer::onReadyRead(QTcpSocket* socket) {
    QByteArray& input = m_input[socket];
    input += socket->readAll();
    while (input.size() >= WanXiang::kHeaderSize) {
        const WanXiang::FrameHeader header = WanXiang::decodeHeader(input.constData());
        // Checked before waiting for the payload, so that a false length cannot make the buffer
        // grow towards it. Once the frame boundary is lost there is no way to find the next one,
        // hence the close.
        if (header.magic != WanXiang::kMagic || header.length > WanXiang::kMaxPayload) {
            sandboxSay(QStringLiteral("wanxiang: damaged frame header, connection closed"));
            // abort() runs the disconnected handler, which removes the entry that input refers to,
            // so input must not be used after it.
            socket->abort();
            return;
        }
        const qsizetype size = WanXiang::kHeaderSize + qsizetype(header.length);
        // A frame may arrive in pieces: with a length of 10, the loop stops here until the header
        // and all 10 bytes are buffered, and the next readyRead resumes it.
        if (input.size() < size)
            return;
        const QString text =
            WanXiang::decodePayload(input.mid(WanXiang::kHeaderSize, header.length), kPassword);
        input.remove(0, size);
        handle(socket, header.type, text);
    }
}

void SandboxBillingServer::handle(QTcpSocket* socket, std::uint32_t type, const QString& text) {
    switch (type) {
    case WanXiang::kLogin: {
        // Text that is not a JSON object gives an empty object, whose missing token does not
        // match, so it is refused like a wrong one.
        const QJsonObject login = QJsonDocument::fromJson(text.toUtf8()).object();
        if (login.value(QStringLiteral("company_token")).toString() != kToken) {
            sandboxSay(QStringLiteral("wanxiang: login refused (wrong company token)"));
            socket->disconnectFromHost();
            return;
        }
        sandboxSay(QStringLiteral("wanxiang: login ok, client %1").arg(kClient));
        send(socket, WanXiang::kLoginConfirmed, QStringLiteral("{\"result\":\"ok\"}"));
        send(socket, 0x8081, kDemoEvent);
        return;
    }
    case WanXiang::kHeartbeat:
        sandboxSay(QStringLiteral("wanxiang: heartbeat"));
        send(socket, WanXiang::kHeartbeatAnswer, QString());
        return;
    default:
        sandboxSay(QStringLiteral("wanxiang: command 0x%1: %2").arg(WanXiang::typeHex(type), text));
        // Setting the top bit turns the command type into its answer type: 0x1234 would be
        // answered with 0x80001234.
        send(socket, 0x80000000U | type, text);
        return;
    }
}

void SandboxBillingServer::send(QTcpSocket* socket, std::uint32_t type, const QString& text) {
    // The counter rises before use, so the first frame sent carries 1; as an unsigned value it
    // wraps to 0 on overflow.
    socket->write(WanXiang::encodeFrame(kClient, type, ++m_counter,
                                        WanXiang::encodePayload(text, kPassword)));
}
