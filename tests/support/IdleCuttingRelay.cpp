/*
 * Pairs each accepted client socket with a new socket to the target port and copies bytes both
 * ways between them. A single-shot timer per pair restarts whenever bytes are passed on; its
 * time-out, or a disconnect on either side, tears both sockets down. All of it runs in slots of
 * one object, so nothing moves unless that object's event loop is running.
 */
#include "IdleCuttingRelay.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

IdleCuttingRelay::IdleCuttingRelay(quint16 targetPort, std::chrono::milliseconds idleLimit)
    : m_targetPort(targetPort)
    , m_idleLimit(idleLimit) {
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("IdleCuttingRelay: cannot listen: %s", qPrintable(m_server.errorString()));
    connect(&m_server, &QTcpServer::newConnection, this, &IdleCuttingRelay::onNewConnection);
}

IdleCuttingRelay::~IdleCuttingRelay() {
    // The relayed connections are children of the server's sockets' owner: this object.
    const QList<QTcpSocket*> sockets = findChildren<QTcpSocket*>();
    // The child sockets are deleted only in the QObject destructor, after this object's members
    // are gone. A disconnected signal sent then would still run closeBoth on a pair that may be
    // half deleted.
    for (QTcpSocket* socket : sockets)
        socket->disconnect(this);
}

void IdleCuttingRelay::onNewConnection() {
    while (QTcpSocket* downstream = m_server.nextPendingConnection()) {
        ++m_connections;
        // A pending socket starts as a child of the server, where the destructor's findChildren()
        // would not find it.
        downstream->setParent(this);
        auto* upstream = new QTcpSocket(this);
        auto* idle = new QTimer(downstream);
        idle->setSingleShot(true);
        idle->setInterval(m_idleLimit);
        const auto closeBoth = [downstream, upstream, idle] {
            idle->stop();
            // abort() can emit disconnected at once, which would enter this lambda again, so the
            // signals are cut first. Deletion is deferred because one of these sockets may be the
            // sender of the signal being handled.
            downstream->disconnect();
            upstream->disconnect();
            downstream->abort();
            upstream->abort();
            downstream->deleteLater();
            upstream->deleteLater();
        };
        connect(idle, &QTimer::timeout, this, [this, closeBoth] {
            ++m_cuts;
            closeBoth();
        });
        const auto pass = [idle](QTcpSocket* from, QTcpSocket* to) {
            // With a limit of 200 ms, bytes passed on at 150 ms move the cut to 350 ms.
            idle->start();
            to->write(from->readAll());
        };
        // Bytes from the client wait in its socket until the upstream connection is made.
        connect(upstream, &QTcpSocket::connected, this, [=] { pass(downstream, upstream); });
        connect(downstream, &QTcpSocket::readyRead, this, [=] {
            if (upstream->state() == QAbstractSocket::ConnectedState)
                pass(downstream, upstream);
        });
        connect(upstream, &QTcpSocket::readyRead, this, [=] { pass(upstream, downstream); });
        connect(downstream, &QTcpSocket::disconnected, this, closeBoth);
        connect(upstream, &QTcpSocket::disconnected, this, closeBoth);
        upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
        idle->start();
    }
}
