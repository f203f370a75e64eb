#include "VirtualPrinter.h"

#include <QDir>
#include <QTcpSocket>

namespace {

QString peerOf(const QTcpSocket* socket) {
    return socket->peerAddress().toString() + u':' + QString::number(socket->peerPort());
}

} // namespace

VirtualPrinter::VirtualPrinter(QString outputDir, QObject* parent)
    : QObject(parent)
    , m_outputDir(std::move(outputDir)) {
    connect(&m_server, &QTcpServer::newConnection, this, &VirtualPrinter::onNewConnection);
}

VirtualPrinter::~VirtualPrinter() {
    // The sockets are children of the server; their decoders go with this object.
    for (auto it = m_decoders.cbegin(); it != m_decoders.cend(); ++it)
        it.key()->disconnect(this);
}

bool VirtualPrinter::listen(const QHostAddress& address, quint16 port) {
    return m_server.listen(address, port);
}

void VirtualPrinter::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setReadBufferSize(kReadBufferBytes);
        m_decoders.insert(socket, std::make_shared<EscPosDecoder>());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { onDisconnected(socket); });
    }
}

void VirtualPrinter::onReadyRead(QTcpSocket* socket) {
    const auto decoder = m_decoders.value(socket);
    if (!decoder)
        return;
    while (socket->bytesAvailable() > 0) {
        if (!decoder->feed(socket->read(kReadBufferBytes))) {
            (void)writePages(socket, *decoder); // pages cut before the fault still count
            drop(socket, decoder->error());
            return;
        }
        if (!writePages(socket, *decoder))
            return;
    }
}

void VirtualPrinter::onDisconnected(QTcpSocket* socket) {
    const auto decoder = m_decoders.take(socket);
    if (decoder) {
        if (socket->bytesAvailable() > 0)
            (void)decoder->feed(socket->readAll());
        if (!decoder->finish())
            Q_EMIT problem(QStringLiteral("printer: ") + peerOf(socket) + QStringLiteral(": ") +
                           decoder->error());
        (void)writePages(socket, *decoder);
    }
    socket->deleteLater();
}

bool VirtualPrinter::writePages(QTcpSocket* socket, EscPosDecoder& decoder) {
    const QList<QImage> pages = decoder.takePages();
    for (const QImage& page : pages) {
        const QString path =
            QDir(m_outputDir)
                .filePath(QStringLiteral("page-%1.png").arg(++m_pages, 4, 10, QLatin1Char('0')));
        if (!QDir().mkpath(m_outputDir) || !page.save(path, "PNG")) {
            drop(socket, QStringLiteral("cannot write ") + path);
            return false;
        }
        Q_EMIT pageWritten(path, page.width(), page.height());
    }
    return true;
}

void VirtualPrinter::drop(QTcpSocket* socket, const QString& reason) {
    m_decoders.remove(socket);
    Q_EMIT problem(QStringLiteral("printer: ") + peerOf(socket) + QStringLiteral(": ") + reason);
    socket->abort();
    socket->deleteLater();
}
