#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// The sandbox's HTTP side: the printer-parameter service on "/", the GIS endpoint (a request
// on "/" with "HYDWID", answered "ok") and, when an update folder is given, its files as
// static content. One request per connection ("Connection: close").
// Prints "http: GET <target>" for every request.
class SandboxHttpServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SandboxHttpServer)

public:
    // `imPort` is the IM port the parameter reply names; `updateDir` may be empty (no files).
    SandboxHttpServer(int imPort, QString updateDir, QObject* parent = nullptr);
    ~SandboxHttpServer() override;

    // Listens on every local address; false with errorString() when the port is taken.
    [[nodiscard]] bool listen(const QHostAddress& address, quint16 port);
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] QString errorString() const { return m_server.errorString(); }
    void setImPort(int imPort) { m_imPort = imPort; }
    // The address the parameter reply names for the IM server.
    void setHost(QString host) { m_host = std::move(host); }
    // Fields 5 to 15 of the parameter reply (the billing server and the GIS endpoint).
    void setBillingFields(QStringList fields) { m_billingFields = std::move(fields); }

    // The parameter reply for `printerId`: "ok", the ID, the IM server's host and port, then the
    // billing fields, then empty fields up to 15; "error<p>no printer id" for an empty ID.
    [[nodiscard]] static QByteArray parameterReply(const QString& printerId, const QString& imHost,
                                                   int imPort,
                                                   const QStringList& billingFields = {});

private:
    struct Response {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    [[nodiscard]] Response respond(const QByteArray& method, const QByteArray& target) const;
    [[nodiscard]] Response serveFile(const QString& path) const;
    static void send(QTcpSocket* socket, const Response& response);

    QTcpServer m_server;
    int m_imPort;
    QString m_host = QStringLiteral("127.0.0.1");
    QString m_updateDir;
    QStringList m_billingFields;
};
