#pragma once

#include <QObject>
#include <QTcpServer>

#include <chrono>

// A TCP relay on 127.0.0.1 (an ephemeral port) to a server on 127.0.0.1:`targetPort` that cuts a
// connection through it as soon as no byte has passed either way for `idleLimit`, as a reverse
// proxy with a read or tunnel time-out does. It runs on the test's thread: the test spins the
// event loop while it waits.
class IdleCuttingRelay final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdleCuttingRelay)

public:
    IdleCuttingRelay(quint16 targetPort, std::chrono::milliseconds idleLimit);
    ~IdleCuttingRelay() override;

    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    // Connections relayed so far, and those of them it cut for being idle.
    [[nodiscard]] int connectionCount() const { return m_connections; }
    [[nodiscard]] int cuts() const { return m_cuts; }

private:
    void onNewConnection();

    QTcpServer m_server;
    quint16 m_targetPort;
    std::chrono::milliseconds m_idleLimit;
    int m_connections = 0;
    int m_cuts = 0;
};
