/*
 * Turns the command line into one SandboxOptions and runs the local servers from it until a stop
 * signal arrives. The optional version is cut out of the arguments first, so that parseOptions
 * sees only what its parser understands. A requested update is published before the servers start,
 * and a failure there means that none is started. Option values refused by parseOptions end the
 * program with status 2, a failed publish or start with 1.
 */
#include "DevelopmentTls.h"
#include "Sandbox.h"
#include "SandboxOutput.h"
#include "StopSignals.h"
#include "UpdatePublisher.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

// Needs an option that was given or has a default: the value of an absent option without one is
// empty text, which does not parse and gives nullopt, just as a malformed number does.
[[nodiscard]] std::optional<quint16> portValue(const QCommandLineParser& parser,
                                               const QString& name) {
    bool ok = false;
    const uint value = parser.value(name).toUInt(&ok);
    // The range is checked before the narrowing cast, which would wrap silently: 70000 would
    // become port 4464. 0 passes, as it stands for any free port.
    if (!ok || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

// "--publish-update [VERSION]": the option's value is optional, which QCommandLineParser does
// not know; a version right after it (a word not starting with "-") is taken out here.
QString takePublishedVersion(QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--publish-update"));
    // The bounds test comes before at(), so the option as the last argument gives the default
    // version. With "--publish-update --no-demo" the next word is an option and stays in the list.
    if (at < 0 || at + 1 >= arguments.size() || arguments.at(at + 1).startsWith(u'-'))
        return defaultPublishedVersion();
    // Only the version is removed, not the option before it: from "--publish-update 2.0 --no-demo"
    // the parser still gets "--publish-update --no-demo", and its isSet() stays true.
    return arguments.takeAt(at + 1);
}

// On false, `options` may already be partly filled, so the caller must not use it.
[[nodiscard]] bool parseOptions(const QStringList& arguments, SandboxOptions& options,
                                bool& publish, QString& error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local stand-in for the agent's servers: parameter service, IM server, network printer\n"
        "and, when asked for, a billing server with its GIS endpoint.\n"
        "Lines typed on standard input are sent to every logged-in client as frames."));
    parser.addHelpOption();
    // The options' defaults are those of SandboxOptions.
    const SandboxOptions defaults;
    // The default is handed to the parser as text, so an absent option and a typed one go through
    // the same portValue() check.
    const QCommandLineOption http(QStringLiteral("http-port"),
                                  QStringLiteral("HTTP port (0: any)."), QStringLiteral("port"),
                                  QString::number(defaults.httpPort));
    const QCommandLineOption im(QStringLiteral("im-port"), QStringLiteral("IM WebSocket port."),
                                QStringLiteral("port"), QString::number(defaults.imPort));
    const QCommandLineOption printer(QStringLiteral("printer-port"),
                                     QStringLiteral("Virtual network printer port."),
                                     QStringLiteral("port"), QString::number(defaults.printerPort));
    const QCommandLineOption printed(QStringLiteral("printed"),
                                     QStringLiteral("Folder for the printed pages."),
                                     QStringLiteral("dir"), defaults.printedDir);
    const QCommandLineOption update(QStringLiteral("update-dir"),
                                    QStringLiteral("Folder served as static files over HTTP."),
                                    QStringLiteral("dir"));
    const QCommandLineOption noDemo(QStringLiteral("no-demo"),
                                    QStringLiteral("Send no demo receipt after a login."));
    // Has no default, unlike the other ports: 0 is a valid choice here, so only the option's
    // presence can ask for the billing server.
    const QCommandLineOption wanxiang(
        QStringLiteral("wanxiang-port"),
        QStringLiteral("Also run a billing server on this port (0: any) and a GIS endpoint."),
        QStringLiteral("port"));
    // Declared without a value name, so the parser takes it as a plain flag; a version left behind
    // it would count as a positional argument.
    const QCommandLineOption publishUpdate(
        QStringLiteral("publish-update"),
        QStringLiteral("Put the agent and updater beside this program, signed as VERSION "
                       "(default %1; --publish-update [VERSION]), into the update folder's "
                       "ZEB_Client/.")
            .arg(defaultPublishedVersion()));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Address every server listens on (0.0.0.0 or :: for every interface)."),
        QStringLiteral("address"), defaults.listenAddress.toString());
    const QCommandLineOption pushAnswer(
        QStringLiteral("push-answer"),
        QStringLiteral("Answer a confirm popup's push with this frame instead of Sys_Send_OK "
                       "(\"\": no answer); either makes the push fail."),
        QStringLiteral("frame"));
    const QCommandLineOption printerState(
        QStringLiteral("printer-state"),
        QStringLiteral("How the virtual printer answers status requests: %1 (a typed line "
                       "\"printer-state NAME\" changes it).")
            .arg(VirtualPrinter::stateNames()),
        QStringLiteral("state"), VirtualPrinter::nameOf(defaults.printerState));
    const QCommandLineOption imTls(
        QStringLiteral("im-tls"),
        QStringLiteral("The IM server speaks TLS (wss://) with a certificate for 127.0.0.1, ::1 "
                       "and localhost signed by a development CA made at the first run and kept "
                       "in the key folder (the update folder's \"-keys\" folder, else "
                       "./zeb-sandbox-keys); the line \"im: tls ca FILE\" names the CA file."));
    parser.addOptions({http, im, printer, printed, update, noDemo, wanxiang, publishUpdate, listen,
                       pushAnswer, printerState, imTls});
    // Handles --help and unknown options by ending the program itself, so the code below runs only
    // for arguments that parsed.
    parser.process(arguments);

    const auto httpPort = portValue(parser, http.names().first());
    const auto imPort = portValue(parser, im.names().first());
    const auto printerPort = portValue(parser, printer.names().first());
    if (parser.isSet(wanxiang))
        options.wanxiangPort = portValue(parser, wanxiang.names().first());
    // An empty wanxiangPort alone could mean that the option is absent, which is fine; together
    // with isSet() it means a bad value, such as "--wanxiang-port abc".
    if (!httpPort || !imPort || !printerPort || (parser.isSet(wanxiang) && !options.wanxiangPort)) {
        error = QStringLiteral("a port must be a number from 0 to 65535");
        return false;
    }
    if (!options.listenAddress.setAddress(parser.value(listen))) {
        error = QStringLiteral("--listen needs an IP address, not '%1'").arg(parser.value(listen));
        return false;
    }
    options.httpPort = *httpPort;
    options.imPort = *imPort;
    options.printerPort = *printerPort;
    options.printedDir = parser.value(printed);
    options.updateDir = parser.value(update);
    options.demo = !parser.isSet(noDemo);
    // Presence decides, not the text: an explicit "" is passed on as a chosen answer, while an
    // absent option leaves the field as SandboxOptions set it.
    if (parser.isSet(pushAnswer))
        options.pushAnswer = parser.value(pushAnswer);
    const auto state = VirtualPrinter::stateNamed(parser.value(printerState));
    if (!state) {
        error = QStringLiteral("--printer-state is one of ") + VirtualPrinter::stateNames();
        return false;
    }
    options.printerState = *state;
    // Must come after updateDir is assigned, because the key folder is derived from it.
    if (parser.isSet(imTls)) {
        DevelopmentTls tls;
        if (!prepareDevelopmentTls(sandboxKeyFolder(options.updateDir), tls, error))
            return false;
        options.imTls = tls.configuration;
        options.imTlsCaFile = tls.caFile;
    }
    publish = parser.isSet(publishUpdate);
    if (publish && options.updateDir.isEmpty()) {
        error = QStringLiteral("--publish-update needs --update-dir");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zeb-sandbox"));

    SandboxOptions options;
    QString error;
    bool publish = false;
    QStringList arguments = QCoreApplication::arguments();
    // Has to run before parseOptions(), since it shortens the list that is parsed there.
    const QString version = takePublishedVersion(arguments);
    if (!parseOptions(arguments, options, publish, error)) {
        std::fprintf(stderr, "zeb-sandbox: %s\n", qPrintable(error));
        return 2;
    }
    // Declared outside the block because its version and public key are printed only once the
    // servers have started.
    PublishedUpdate published;
    if (publish) {
        if (!publishUpdate(options.updateDir, QCoreApplication::applicationDirPath(), version,
                           published, error)) {
            std::fprintf(stderr, "zeb-sandbox: %s\n", qPrintable(error));
            return 1;
        }
    }
    // Declared before the sandbox and therefore destroyed after it.
    StopSignals stopSignals;
    // quit() makes exec() return, so main ends normally and the sandbox's destructor runs, which a
    // signal's default action would skip.
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [](int signalNumber) {
        sandboxSay(QStringLiteral("stopping on signal %1").arg(signalNumber));
        QCoreApplication::quit();
    });
    Sandbox sandbox(options);
    if (!sandbox.start(error)) {
        std::fprintf(stderr, "zeb-sandbox: %s\n", qPrintable(error));
        return 1;
    }
    if (publish) // after the listening line, which comes first
        sandboxSay(QStringLiteral("update: ZEB_Printer=") + published.version +
                   QStringLiteral(" signed with ") + published.publicKeyBase64);
    return QCoreApplication::exec();
}
