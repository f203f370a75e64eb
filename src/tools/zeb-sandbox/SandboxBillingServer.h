#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <cstdint>

class QTcpSocket;

// The sandbox's billing server: reads the agent's frames, confirms a login whose company token
// is its own, answers heartbeats, answers every other command type T with type 0x80000000 | T
// and the same text, and sends a demo event (type 0x8081) after each login, which the agent
// forwards to the GIS endpoint. Prints "wanxiang: ..." lines; the token is never printed.
class SandboxBillingServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SandboxBillingServer)

public:
    // The settings that the parameter reply hands to the agent.
    static constexpr std::uint32_t kClient = 7;
    inline static const QString kToken = QStringLiteral("sandbox-token");
    inline static const QString kPassword = QStringLiteral("sandbox-key");

    explicit SandboxBillingServer(QObject* parent = nullptr);
    ~SandboxBillingServer() override;

    [[nodiscard]] bool listen(const QHostAddress& address, quint16 port);
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] QString errorString() const { return m_server.errorString(); }

    // Fields 5 to 15 of the parameter reply: this server and the GIS endpoint at `gisPort`.
    [[nodiscard]] QStringList parameterFields(const QString& host, quint16 gisPort) const;

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handle(QTcpSocket* socket, std::uint32_t type, const QString& text);
    void send(QTcpSocket* socket, std::uint32_t type, const QString& text);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_input;
    std::uint32_t m_counter = 0;
};
