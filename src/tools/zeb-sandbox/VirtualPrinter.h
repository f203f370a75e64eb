#pragma once

#include "print/EscPosDecoder.h"

#include <QHash>
#include <QString>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

// The sandbox's virtual network printer: a TCP server (port 9100 by default) that decodes the
// ESC/POS stream of every connection and writes each page, at its cut, as page-NNNN.png into
// the output folder (a page that was never cut is written when the connection ends). Each
// file written is reported by pageWritten; a stream it cannot decode, or a file it cannot
// write, by problem, and the connection is then dropped.
class VirtualPrinter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VirtualPrinter)

public:
    static constexpr quint16 kDefaultPort = 9100;
    // How much Qt buffers per connection before the decoder takes it.
    static constexpr qint64 kReadBufferBytes = 256 * 1024;

    explicit VirtualPrinter(QString outputDir, QObject* parent = nullptr);
    ~VirtualPrinter() override;

    // Listens on `address`:`port` (0: any free port).
    [[nodiscard]] bool listen(const QHostAddress& address, quint16 port = kDefaultPort);
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] QString errorString() const { return m_server.errorString(); }

Q_SIGNALS:
    void pageWritten(const QString& path, int width, int height);
    void problem(const QString& text);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void onDisconnected(QTcpSocket* socket);
    [[nodiscard]] bool writePages(QTcpSocket* socket, EscPosDecoder& decoder);
    void drop(QTcpSocket* socket, const QString& reason);

    QTcpServer m_server;
    QString m_outputDir;
    int m_pages = 0;
    QHash<QTcpSocket*, std::shared_ptr<EscPosDecoder>> m_decoders;
};
