#pragma once

#include "print/EscPosDecoder.h"

#include <QHash>
#include <QString>
#include <QTcpServer>

#include <memory>
#include <optional>

class QTcpSocket;

// The sandbox's virtual network printer: a TCP server (port 9100 by default) that decodes the
// ESC/POS stream of every connection and writes each page, at its cut, as page-NNNN.png into
// the output folder (a page that was never cut is written when the connection ends). Each
// file written is reported by pageWritten; a stream it cannot decode, or a file it cannot
// write, by problem, and the connection is then dropped.
//
// It answers the status requests DLE EOT 1, 2, 3 and 4 from its state: well, paper out, cover
// open, off line, or silent (it never answers, as many cheap printers). The states "asb" and
// "asb-paper-out" are well and paper out, with an automatic status block and XOFF, XON sent
// before every batch of answers, as printers with automatic status back do. Out of paper, with
// its cover open or off line it prints nothing: a page it receives then is reported by pageLost.
class VirtualPrinter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VirtualPrinter)

public:
    static constexpr quint16 kDefaultPort = 9100;
    // How much Qt buffers per connection before the decoder takes it.
    static constexpr qint64 kReadBufferBytes = 256 * 1024;

    enum class State { Well, PaperOut, CoverOpen, Offline, Silent, Asb, AsbPaperOut };

    explicit VirtualPrinter(QString outputDir, QObject* parent = nullptr);

    // "well", "paper-out", "cover-open", "offline", "silent", "asb", "asb-paper-out"; nothing for
    // another name.
    [[nodiscard]] static std::optional<State> stateNamed(const QString& name);
    [[nodiscard]] static QString nameOf(State state);
    // The names, for a usage text: "well, paper-out, cover-open, ...".
    [[nodiscard]] static QString stateNames();
    void setState(State state) { m_state = state; }
    [[nodiscard]] State state() const { return m_state; }
    // A typed line "printer-state NAME" sets the state and is reported by stateChanged; true
    // when `line` was such a line (a wrong name is reported by problem).
    [[nodiscard]] bool takeOperatorLine(const QString& line);
    // The answer to DLE EOT `n` in `state` (see PrinterStatus for the bits).
    [[nodiscard]] static char statusAnswer(State state, int n);
    // Whether a page received in `state` comes out.
    [[nodiscard]] static bool prints(State state);
    ~VirtualPrinter() override;

    // Listens on `address`:`port` (0: any free port).
    [[nodiscard]] bool listen(const QHostAddress& address, quint16 port = kDefaultPort);
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] QString errorString() const { return m_server.errorString(); }

Q_SIGNALS:
    void pageWritten(const QString& path, int width, int height);
    void problem(const QString& text);
    void pageLost(const QString& reason, int width, int height);
    void stateChanged(const QString& name);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void onDisconnected(QTcpSocket* socket);
    [[nodiscard]] bool writePages(QTcpSocket* socket, EscPosDecoder& decoder);
    void drop(QTcpSocket* socket, const QString& reason);
    void answerStatus(QTcpSocket* socket, EscPosDecoder& decoder);

    QTcpServer m_server;
    QString m_outputDir;
    int m_pages = 0;
    State m_state = State::Well;
    QHash<QTcpSocket*, std::shared_ptr<EscPosDecoder>> m_decoders;
};
