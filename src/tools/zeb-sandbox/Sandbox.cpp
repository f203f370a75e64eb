/*
 * Connects the printer, IM, HTTP and billing servers and starts them in the order in which each
 * needs the ports of those before it. The real port numbers flow forward: the printer's into the
 * demo receipt, the IM server's into the parameter reply, the HTTP server's into the billing
 * fields. Printer signals become output lines, and operator lines go to the printer first and
 * otherwise to the IM clients.
 */
#include "Sandbox.h"

#include "DemoReceipt.h"
#include "SandboxOutput.h"

// The servers are built from m_options, not from the moved-from parameter, so that member has to
// stay declared ahead of them. The HTTP server gets IM port 0 here; start() sets the real one.
Sandbox::Sandbox(SandboxOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_printer(m_options.printedDir)
    , m_im(m_options.imTls)
    , m_http(0, m_options.updateDir) {
    connect(&m_stdin, &StdinLines::lineRead, this, &Sandbox::onOperatorLine);
    connect(&m_printer, &VirtualPrinter::pageWritten, this,
            [](const QString& path, int width, int height) {
                sandboxSay(
                    QStringLiteral("printer: page %1 %2x%3").arg(path).arg(width).arg(height));
            });
    connect(&m_printer, &VirtualPrinter::problem, this,
            [](const QString& text) { sandboxSay(text); });
    connect(&m_printer, &VirtualPrinter::pageLost, this,
            [](const QString& state, int width, int height) {
                sandboxSay(QStringLiteral("printer: %1, page %2x%3 not printed")
                               .arg(state)
                               .arg(width)
                               .arg(height));
            });
    connect(&m_printer, &VirtualPrinter::stateChanged, this,
            [](const QString& name) { sandboxSay(QStringLiteral("printer: state ") + name); });
    m_printer.setState(m_options.printerState);
}

QString Sandbox::advertisedHost() const {
    const QHostAddress& address = m_options.listenAddress;
    if (address == QHostAddress(QHostAddress::AnyIPv4) ||
        address == QHostAddress(QHostAddress::AnyIPv6) ||
        address == QHostAddress(QHostAddress::Any))
        return QStringLiteral("127.0.0.1");
    return address.toString();
}

bool Sandbox::start(QString& error) {
    if (!startPrinter(error))
        return false;
    if (!m_im.listen(m_options.listenAddress, m_options.imPort)) {
        error = QStringLiteral("im port %1: ").arg(m_options.imPort) + m_im.errorString();
        return false;
    }
    m_im.setPushAnswer(m_options.pushAnswer);
    if (m_options.demo)
        m_im.setLoginGreeting(demoReceiptFrame(advertisedHost(), m_printer.port()));
    // Set before the HTTP port opens, so that the first parameter reply already names the real IM
    // port; with imPort 0 that is the one the system picked.
    m_http.setImPort(m_im.port());
    m_http.setHost(advertisedHost());
    if (!m_http.listen(m_options.listenAddress, m_options.httpPort)) {
        error = QStringLiteral("http port %1: ").arg(m_options.httpPort) + m_http.errorString();
        return false;
    }
    sandboxSay(QStringLiteral("listening http %1 im %2 printer %3")
                   .arg(m_http.port())
                   .arg(m_im.port())
                   .arg(m_printer.port()));
    if (m_options.imTls)
        sandboxSay(QStringLiteral("im: tls ca ") + m_options.imTlsCaFile);
    // Comes last because the billing fields carry the real HTTP port.
    return startBilling(error);
}

bool Sandbox::startBilling(QString& error) {
    // An absent port means no billing server and counts as success; port 0 is a value and starts
    // one on a free port.
    if (!m_options.wanxiangPort)
        return true;
    if (!m_billing.listen(m_options.listenAddress, *m_options.wanxiangPort)) {
        error = QStringLiteral("wanxiang port %1: ").arg(*m_options.wanxiangPort) +
                m_billing.errorString();
        return false;
    }
    m_http.setBillingFields(m_billing.parameterFields(advertisedHost(), m_http.port()));
    sandboxSay(QStringLiteral("listening wanxiang %1").arg(m_billing.port()));
    return true;
}

bool Sandbox::startPrinter(QString& error) {
    if (m_printer.listen(m_options.listenAddress, m_options.printerPort))
        return true;
    error =
        QStringLiteral("printer port %1: ").arg(m_options.printerPort) + m_printer.errorString();
    return false;
}

void Sandbox::onOperatorLine(const QString& line) {
    // A line that the printer takes is not broadcast as well.
    if (line.isEmpty() || m_printer.takeOperatorLine(line))
        return;
    // A bare command frame gets a sender, as the IM server puts one before every frame.
    m_im.broadcast(line.contains(QLatin1String("<p>")) ? line
                                                       : QStringLiteral("SANDBOX<p>") + line);
}
