/*
 * Plays the server side of a WebSocket connection from the event loop of its thread, without
 * locks. A new connection gets a Client record, and its readyRead signal appends the bytes to that
 * record's input. Until the connection is upgraded the input is searched for a complete HTTP
 * request; after the 101 answer it is parsed as frames, whose contents go to counters and lists
 * shared by all connections. The static builders make frames as plain bytes and need no
 * connection, while write() and hangUp() act on the newest connection still open.
 */
#include "RawFrameServer.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtEndian>

namespace {

// RFC 6455 4.2.2: the accept key is the Base64 SHA-1 of the client's key and this GUID.
constexpr char kHandshakeGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// FIN is the top bit of a frame's first byte; the opcode sits in the low four bits.
constexpr quint8 kFin = 0x80;
constexpr quint8 kMasked = 0x80;
// The second byte has seven bits for the length. Up to 125 they hold it directly; 126 and 127
// announce that it follows in two or eight bytes.
constexpr quint8 kLength16 = 126;
constexpr quint8 kLength64 = 127;

// Network byte order, whatever the host's: 300 becomes 0x01 0x2C.
QByteArray bigEndian16(quint16 value) {
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray bigEndian64(quint64 value) {
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

} // namespace

RawFrameServer::RawFrameServer()
    : RawFrameServer(Behaviour{}) {}

RawFrameServer::RawFrameServer(Behaviour behaviour)
    : m_behaviour(behaviour) {
    // Port 0 lets the system pick a free port, which port() then reports. A failed listen ends the
    // test program, so no caller has to check for it.
    if (!m_server.listen(m_behaviour.address, 0))
        qFatal("RawFrameServer: cannot listen: %s", qPrintable(m_server.errorString()));
    connect(&m_server, &QTcpServer::newConnection, this, &RawFrameServer::onNewConnection);
}

RawFrameServer::~RawFrameServer() {
    // The sockets are children of this object and outlive its members. abort() emits disconnected
    // at once, so the handlers are cut off first; otherwise they would change m_clients during the
    // teardown.
    for (Client& client : m_all) {
        client.socket->disconnect(this);
        client.socket->abort();
    }
}

// The shortest of the three length forms is chosen. A final Text frame of 5 bytes starts 0x81
// 0x05; with 300 bytes it starts 0x81 0x7E 0x01 0x2C, and from 65536 bytes on the length takes
// eight bytes. The mask bit stays clear because the second byte is never above 127.
QByteArray RawFrameServer::frameHeader(Opcode opcode, quint64 length, bool fin) {
    QByteArray header(1, static_cast<char>((fin ? kFin : 0) | opcode));
    if (length < kLength16) {
        header.append(static_cast<char>(length));
    } else if (length <= 0xFFFF) {
        header.append(static_cast<char>(kLength16));
        header.append(bigEndian16(static_cast<quint16>(length)));
    } else {
        header.append(static_cast<char>(kLength64));
        header.append(bigEndian64(length));
    }
    return header;
}

QByteArray RawFrameServer::frame(Opcode opcode, const QByteArray& payload, bool fin) {
    return frameHeader(opcode, static_cast<quint64>(payload.size()), fin) + payload;
}

// Cuts by bytes, not characters, so a UTF-8 sequence may be split between frames. Five bytes in
// pieces of 2 give frames of 2, 2 and 1, the last with FIN because the offset has reached 6.
// pieceBytes must be above zero, since the loop advances by it.
QByteArray RawFrameServer::fragmented(const QByteArray& message, qsizetype pieceBytes) {
    QByteArray frames;
    qsizetype offset = 0;
    // The body runs at least once, so an empty message still gives one empty Text frame with FIN.
    do {
        const QByteArray piece = message.mid(offset, pieceBytes);
        offset += pieceBytes;
        frames += frame(frames.isEmpty() ? Text : Continuation, piece, offset >= message.size());
    } while (offset < message.size());
    return frames;
}

// Both entries are built in memory on each call, about 37 MiB together. The second is 17 frames,
// and only the last carries FIN.
QList<RawFrameServer::NamedFrames> RawFrameServer::oversizeMessagesStreamedWhole() {
    constexpr qsizetype kMiB = 1024 * 1024;
    return {
        {"20 MiB in one frame", frame(Text, QByteArray(20 * kMiB, 'x'))},
        {"17 MiB in 1 MiB fragments", fragmented(QByteArray(17 * kMiB, 'y'), kMiB)},
    };
}

// Without an open connection the bytes are dropped silently. The flush pushes them towards the
// system now instead of at the next turn of the event loop.
void RawFrameServer::write(const QByteArray& bytes) {
    if (Client* client = latest()) {
        client->socket->write(bytes);
        client->socket->flush();
    }
}

// disconnectFromHost() lets bytes already queued go out before it closes, so a write() just before
// is not lost.
void RawFrameServer::hangUp() {
    if (Client* client = latest())
        client->socket->disconnectFromHost();
}

// The list holds open connections in order of arrival, so when the newest one closes, the one
// before it becomes the latest again.
RawFrameServer::Client* RawFrameServer::latest() {
    return m_clients.isEmpty() ? nullptr : m_clients.last();
}

void RawFrameServer::onNewConnection() {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connectionCount;
        socket->setParent(this);
        // A std::list never moves its elements, so this pointer stays valid in m_clients and in
        // the two handlers below however many connections follow.
        Client* client = &m_all.emplace_back();
        client->socket = socket;
        m_clients.append(client);
        connect(socket, &QTcpSocket::readyRead, this, [this, client] { onReadyRead(*client); });
        // The socket may report its end from inside a read handler: it stays until the server
        // goes, only leaves the list of open connections.
        connect(socket, &QTcpSocket::disconnected, this,
                [this, client] { m_clients.removeOne(client); });
    }
}

void RawFrameServer::onReadyRead(Client& client) {
    client.input.append(client.socket->readAll());
    if (!client.upgraded) {
        // The request may come in several reads. Until its blank line is there, the bytes stay in
        // the input for the next call.
        const qsizetype end = client.input.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // The four bytes of the blank line belong to the request. Whatever came after them stays
        // in the input and is read as frames once the handshake is answered.
        m_request = client.input.left(end + 4);
        client.input.remove(0, end + 4);
        // Checked first, so hanging up wins over the other two settings. The request is already
        // recorded by then and request() shows it in each case.
        if (m_behaviour.hangUpOnRequest) {
            client.socket->disconnectFromHost();
            return;
        }
        if (!m_behaviour.answerHandshake)
            return;
        if (!m_behaviour.refuseUpgradeWith.isEmpty()) {
            client.socket->write("HTTP/1.1 " + m_behaviour.refuseUpgradeWith +
                                 "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            client.socket->disconnectFromHost();
            return;
        }
        answerHandshake(client);
    }
    readFrames(client);
}

// Works on m_request, so onReadyRead() must have stored this client's request just before. Header
// names are matched in any case, and the value ends at the carriage return. A request without the
// key is answered too, with a hash of the GUID alone.
void RawFrameServer::answerHandshake(Client& client) {
    static const QRegularExpression keyLine(QStringLiteral("Sec-WebSocket-Key: *([^\\r]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QByteArray key = keyLine.match(QString::fromLatin1(m_request)).captured(1).toLatin1();
    const QByteArray accept =
        QCryptographicHash::hash(QByteArray(key + kHandshakeGuid), QCryptographicHash::Sha1)
            .toBase64();
    client.socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                         "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                         accept + "\r\n\r\n");
    client.socket->flush();
    client.upgraded = true;
    ++m_handshakes;
}

// Reads the client's frames (always masked, RFC 6455 5.3) as far as they have arrived.
void RawFrameServer::readFrames(Client& client) {
    for (;;) {
        const QByteArray& in = client.input;
        // Two bytes are the smallest header. The early returns take nothing from the input, so the
        // next call starts again at the same frame.
        if (in.size() < 2)
            return;
        const auto first = static_cast<quint8>(in[0]);
        const auto second = static_cast<quint8>(in[1]);
        qsizetype offset = 2;
        quint64 length = second & 0x7F;
        if (length == kLength16) {
            if (in.size() < offset + 2)
                return;
            length = qFromBigEndian<quint16>(in.constData() + offset);
            offset += 2;
        } else if (length == kLength64) {
            if (in.size() < offset + 8)
                return;
            length = qFromBigEndian<quint64>(in.constData() + offset);
            offset += 8;
        }
        const bool masked = (second & kMasked) != 0;
        const qsizetype maskOffset = offset;
        if (masked)
            offset += 4;
        if (static_cast<quint64>(in.size() - offset) < length)
            return;
        QByteArray payload = in.mid(offset, static_cast<qsizetype>(length));
        if (masked) {
            // The four key bytes repeat over the payload: byte 5 uses key byte 1. XOR undoes
            // itself, so 0x48 sent under key byte 0x37 arrives as 0x7F and becomes 0x48 again.
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<char>(payload[i] ^ in[maskOffset + i % 4]);
        }
        client.input.remove(0, offset + static_cast<qsizetype>(length));

        const bool fin = (first & kFin) != 0;
        switch (first & 0x0F) {
        case Text:
        case Continuation:
            ++m_dataFrames;
            client.message += payload;
            // The text is decoded only when complete, because a character may be split between
            // frames. Pings and other control frames between the pieces leave the collected
            // message alone.
            if (fin) {
                m_texts.append(QString::fromUtf8(client.message));
                client.message.clear();
            }
            break;
        case Ping:
            ++m_pings;
            if (m_behaviour.answerPings) {
                client.socket->write(frame(Pong, payload));
                client.socket->flush();
            }
            break;
        case Pong:
            m_pongs.append(payload);
            break;
        case Close:
            // A close frame may come without a status code; it is recorded as 0, so
            // closesReceived() still counts it.
            m_closeCodes.append(payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData())
                                                    : quint16(0));
            if (m_behaviour.answerClose) {
                // The answer repeats the status code without the reason text. Frames behind the
                // close frame are not read.
                client.socket->write(frame(Close, payload.left(2)));
                client.socket->disconnectFromHost();
                return;
            }
            break;
        // Binary frames and unknown opcodes are consumed without being counted.
        default:
            break;
        }
    }
}
