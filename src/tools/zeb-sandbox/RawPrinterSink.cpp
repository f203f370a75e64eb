/*
 * Collects what each TCP connection sends in a buffer of its own and turns it into one numbered
 * file when the connection closes. Both lambdas of a connection share the buffer, so parallel jobs
 * do not mix and the bytes live as long as the handlers. The job counter is common to all
 * connections and follows the order in which they close.
 */
#include "RawPrinterSink.h"

#include "SandboxOutput.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>

#include <memory>

RawPrinterSink::RawPrinterSink(QString outputDir, QObject* parent)
    : QObject(parent)
    , m_outputDir(std::move(outputDir)) {
    connect(&m_server, &QTcpServer::newConnection, this, &RawPrinterSink::onNewConnection);
}

RawPrinterSink::~RawPrinterSink() {
    // The connections go first, while the state their handlers use still exists.
    const QList<QTcpSocket*> sockets = m_server.findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : sockets) {
        // Deleting an open socket emits disconnected; with the handler still attached, a
        // half-received job would be written as a file.
        socket->disconnect(this);
        delete socket;
    }
}

bool RawPrinterSink::listen(quint16 port) {
    return m_server.listen(QHostAddress::Any, port);
}

void RawPrinterSink::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto bytes = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [socket, bytes] {
            const QByteArray chunk = socket->readAll();
            if (bytes->size() + chunk.size() > kMaxJobBytes) {
                sandboxSay(
                    QStringLiteral("printer: job larger than %1 bytes, dropped").arg(kMaxJobBytes));
                // abort() emits disconnected, and the emptied buffer makes that handler skip
                // writeJob. A job of exactly 67108864 bytes is still accepted.
                bytes->clear();
                socket->abort();
                return;
            }
            bytes->append(chunk);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, bytes] {
            if (!bytes->isEmpty())
                writeJob(*bytes);
            socket->deleteLater();
        });
    }
}

void RawPrinterSink::writeJob(const QByteArray& bytes) {
    // Counted before the name is built, so the first job is job-0001.bin and a failed write uses
    // up its number.
    ++m_jobs;
    QDir().mkpath(m_outputDir);
    const QString path =
        QDir(m_outputDir)
            .filePath(QStringLiteral("job-%1.bin").arg(m_jobs, 4, 10, QLatin1Char('0')));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        sandboxSay(QStringLiteral("printer: cannot write ") + path + QStringLiteral(": ") +
                   file.errorString());
        return;
    }
    sandboxSay(QStringLiteral("printer: job ") + path + u' ' + QString::number(bytes.size()) +
               QStringLiteral(" bytes"));
}
