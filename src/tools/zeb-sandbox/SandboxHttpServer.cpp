/*
 * Answers one GET request per connection and then closes it. onReadyRead gathers the request head,
 * respond() chooses between the parameter reply, the GIS acknowledgement and a file from the
 * update folder, and send() writes the result. The parameter reply uses the host, IM port and
 * billing fields held at the time of the request, so they have to be set before clients ask.
 */
#include "SandboxHttpServer.h"

#include "SandboxOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {
constexpr qsizetype kMaxRequestHeadBytes = 16 * 1024;
// serveFile reads a whole file into the reply body, so this also bounds the memory one file takes;
// exactly 256 MiB is still served.
constexpr qint64 kMaxFileBytes = 256 * 1024 * 1024;
constexpr int kReplyFields = 15;
const QByteArray kTextType = "text/html; charset=utf-8";
// The unfinished head is kept as a dynamic property of the socket, so it goes away together with
// the socket.
const char* const kBufferProperty = "zebRequestHead";

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 431:
        return "Request Header Fields Too Large";
    // A status without a case above gets this phrase, so a new one needs its own case.
    default:
        return "Internal Server Error";
    }
}
} // namespace

SandboxHttpServer::SandboxHttpServer(int imPort, QString updateDir, QObject* parent)
    : QObject(parent)
    , m_imPort(imPort)
    , m_updateDir(std::move(updateDir)) {
    connect(&m_server, &QTcpServer::newConnection, this, &SandboxHttpServer::onNewConnection);
}

SandboxHttpServer::~SandboxHttpServer() {
    // The connections go first, while the state their handlers use still exists.
    const QList<QTcpSocket*> sockets = m_server.findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
}

bool SandboxHttpServer::listen(const QHostAddress& address, quint16 port) {
    return m_server.listen(address, port);
}

// Clients find the fields by position. Four fields and eleven billing fields make 15; when no
// billing fields are passed, eleven empty ones fill the reply up to the same count. An unusable ID
// gives an error text, which respond() still sends with status 200.
QByteArray SandboxHttpServer::parameterReply(const QString& printerId, const QString& imHost,
                                             int imPort, const QStringList& billingFields) {
    // An ID that holds the field separator would shift every later field of the reply.
    if (printerId.isEmpty() || printerId.contains(QLatin1String("<p>")))
        return "error<p>no printer id";
    QStringList fields{QStringLiteral("ok"), printerId, imHost, QString::number(imPort)};
    fields += billingFields;
    while (fields.size() < kReplyFields)
        fields.append(QString());
    return fields.join(QStringLiteral("<p>")).toUtf8();
}

void SandboxHttpServer::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void SandboxHttpServer::onReadyRead(QTcpSocket* socket) {
    QByteArray head = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    // Earlier and new bytes are searched together, so a blank line split between two reads is
    // found.
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > kMaxRequestHeadBytes) {
            send(socket, {431, kTextType, "request head too large"});
            return;
        }
        socket->setProperty(kBufferProperty, head);
        return;
    }
    // Bytes that arrive after the head, such as a second request, start no further reply. The
    // disconnected handler has the socket as its receiver and stays connected, so the socket is
    // still deleted.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    // "GET /a HTTP/1.1" gives three parts; a doubled space adds an empty fourth and is refused
    // here.
    if (requestLine.size() != 3) {
        send(socket, {400, kTextType, "bad request line"});
        return;
    }
    // The line comes once the reply is chosen: whoever reads it knows that a file changed
    // later does not change this reply. The GIS request carries a password: the line shows it
    // masked.
    const Response response = respond(requestLine.at(0), requestLine.at(1));
    // The group keeps the separator and the name: "/?Password=abc&AType=1" is printed as
    // "/?Password=******&AType=1".
    static const QRegularExpression password(QStringLiteral("([?&]Password=)[^&]*"));
    sandboxSay(QStringLiteral("http: ") + QString::fromUtf8(requestLine.at(0)) + u' ' +
               QString::fromUtf8(requestLine.at(1)).replace(password, QStringLiteral("\\1******")));
    send(socket, response);
}

SandboxHttpServer::Response SandboxHttpServer::respond(const QByteArray& method,
                                                       const QByteArray& target) const {
    if (method != "GET")
        return {405, kTextType, "only GET"};
    const qsizetype question = target.indexOf('?');
    const QString path =
        QUrl::fromPercentEncoding(target.left(question < 0 ? target.size() : question));
    // The query is split while still percent-encoded, so that an encoded "&" inside a value does
    // not end that value; the values are decoded when they are read.
    const QUrlQuery query(
        QString::fromUtf8(question < 0 ? QByteArray() : target.mid(question + 1)));
    if (path == QLatin1String("/") &&
        query.queryItemValue(QStringLiteral("Function")) == QLatin1String("ZEBPrinterInfo") &&
        query.queryItemValue(QStringLiteral("OrderType")) == QLatin1String("get")) {
        return {
            200, kTextType,
            parameterReply(query.queryItemValue(QStringLiteral("PrinterID"), QUrl::FullyDecoded),
                           m_host, m_imPort, m_billingFields)};
    }
    if (path == QLatin1String("/") && query.hasQueryItem(QStringLiteral("HYDWID"))) {
        sandboxSay(QStringLiteral("gis: ") + query.queryItemValue(QStringLiteral("AType")) + u' ' +
                   query.queryItemValue(QStringLiteral("Info"), QUrl::FullyDecoded));
        return {200, kTextType, "ok"};
    }
    return serveFile(path);
}

SandboxHttpServer::Response SandboxHttpServer::serveFile(const QString& path) const {
    const Response notFound{404, kTextType, "not found"};
    if (m_updateDir.isEmpty())
        return notFound;
    // Only files inside the update folder: the resolved path must stay below its root.
    const QString root = QFileInfo(m_updateDir).canonicalFilePath();
    const QFileInfo file(root + QDir::cleanPath(u'/' + path));
    const QString resolved = file.canonicalFilePath();
    // root is empty when the update folder does not exist, and the bare "/" would then match any
    // absolute Unix path. The slash after root matters too: with root /srv/up, the key folder
    // /srv/up-keys starts with the same characters, and the slash keeps it out. A symbolic link is
    // judged by its target, since resolved is the canonical path.
    if (root.isEmpty() || resolved.isEmpty() || !resolved.startsWith(root + u'/') ||
        !file.isFile() || file.size() > kMaxFileBytes)
        return notFound;
    QFile f(resolved);
    if (!f.open(QIODevice::ReadOnly))
        return notFound;
    return {200, "application/octet-stream", f.readAll()};
}

void SandboxHttpServer::send(QTcpSocket* socket, const Response& response) {
    socket->write("HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                  reasonPhrase(response.status) + "\r\nContent-Type: " + response.contentType +
                  "\r\nContent-Length: " + QByteArray::number(response.body.size()) +
                  "\r\nConnection: close\r\n\r\n");
    socket->write(response.body);
    // disconnectFromHost() lets the queued bytes go out before it closes; abort() would drop them.
    socket->disconnectFromHost();
}
