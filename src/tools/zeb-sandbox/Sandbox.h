#pragma once

#include "SandboxBillingServer.h"
#include "SandboxHttpServer.h"
#include "SandboxImServer.h"
#include "StdinLines.h"
#include "VirtualPrinter.h"

#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <optional>

struct SandboxOptions {
    // Where every server listens: the parameter reply carries the token, the DES key and the
    // GIS password, so only this machine by default.
    QHostAddress listenAddress{QHostAddress::LocalHost};
    quint16 httpPort = 8090;
    quint16 imPort = 9101;
    quint16 printerPort = 9100;
    QString printedDir = QStringLiteral("printed");
    QString updateDir;                                  // empty: no static files
    bool demo = true;                                   // send the demo receipt after each login
    std::optional<quint16> wanxiangPort;                // the billing server, only when asked for
    QString pushAnswer = QStringLiteral("Sys_Send_OK"); // to a push; empty: no answer
    VirtualPrinter::State printerState = VirtualPrinter::State::Well;
    std::optional<QSslConfiguration> imTls; // the IM server's certificate: wss:// instead of ws://
    QString imTlsCaFile;                    // the CA that signed it, named after the listening line
};

// The local stand-in for the agent's outside servers: the virtual network printer, the IM
// server and the HTTP parameter service and update folder. Port 0 picks a free port; the
// first line on standard output names the real ones: "listening http H im I printer P"; with a
// billing server a second line follows, "listening wanxiang W", and the parameter reply names
// it and the GIS endpoint on the HTTP port. With TLS on the IM server a line
// "im: tls ca FILE" names the CA file a client trusts.
class Sandbox final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Sandbox)

public:
    explicit Sandbox(SandboxOptions options, QObject* parent = nullptr);

    // Opens the three ports and prints the listening line; false (with `error`) when a port
    // cannot be opened.
    [[nodiscard]] bool start(QString& error);

private:
    [[nodiscard]] bool startPrinter(QString& error);
    [[nodiscard]] bool startBilling(QString& error);
    void onOperatorLine(const QString& line);
    // The address the parameter reply and the demo receipt name: the one listened on, or the
    // loopback address when the servers listen on every interface.
    [[nodiscard]] QString advertisedHost() const;

    SandboxOptions m_options;
    // The virtual network printer: each page it receives becomes a PNG file in printedDir.
    VirtualPrinter m_printer;
    SandboxImServer m_im;
    SandboxHttpServer m_http;
    SandboxBillingServer m_billing;
    StdinLines m_stdin;
};
