/*
 * Plays a network printer whose condition can be changed while it runs. Each connection has its
 * own EscPosDecoder in m_decoders; onReadyRead feeds it, answers the status requests it has
 * collected and passes finished pages to writePages. m_state is shared by all connections and
 * decides both the status bytes and whether a page becomes a file. A connection ends in
 * onDisconnected, or in drop after a fault; both remove the decoder from the map, and a socket
 * without one is no longer processed.
 */
#include "VirtualPrinter.h"

#include <QDir>
#include <QStringList>
#include <QTcpSocket>

namespace {

struct StateName {
    VirtualPrinter::State state;
    const char* name;
};
// stateNamed, nameOf and stateNames all read this table. A state without a row could not be typed
// by the operator and would have an empty name in pageLost.
constexpr StateName kStateNames[] = {
    {VirtualPrinter::State::Well, "well"},
    {VirtualPrinter::State::PaperOut, "paper-out"},
    {VirtualPrinter::State::CoverOpen, "cover-open"},
    {VirtualPrinter::State::Offline, "offline"},
    {VirtualPrinter::State::Silent, "silent"},
    {VirtualPrinter::State::Asb, "asb"},
    {VirtualPrinter::State::AsbPaperOut, "asb-paper-out"},
};
// The blank at the end is part of the prefix, so "printer-state" alone is not taken as an operator
// line.
const QString kStateLine = QStringLiteral("printer-state ");

// Every status answer has bits 1 and 4 set.
constexpr char kAnswerBase = 0x12;
constexpr char kOffline = 0x08;      // DLE EOT 1, bit 3
constexpr char kCoverOpen = 0x04;    // DLE EOT 2, bit 2
constexpr char kStoppedAtEnd = 0x20; // DLE EOT 2, bit 5
constexpr char kNoPaper = 0x60;      // DLE EOT 4, bits 5 and 6
// An automatic status block (its first byte of the form 0xx1xx00), then XOFF and XON.
constexpr char kUnaskedBytes[] = {0x10, 0x00, 0x00, 0x00, 0x13, 0x11};

QString peerOf(const QTcpSocket* socket) {
    return socket->peerAddress().toString() + u':' + QString::number(socket->peerPort());
}

} // namespace

VirtualPrinter::VirtualPrinter(QString outputDir, QObject* parent)
    : QObject(parent)
    , m_outputDir(std::move(outputDir)) {
    connect(&m_server, &QTcpServer::newConnection, this, &VirtualPrinter::onNewConnection);
}

// Members are destroyed in reverse order, so m_decoders goes before m_server and its sockets. A
// socket closing then must not reach onDisconnected, which uses the map.
VirtualPrinter::~VirtualPrinter() {
    // The sockets are children of the server; their decoders go with this object.
    for (auto it = m_decoders.cbegin(); it != m_decoders.cend(); ++it)
        it.key()->disconnect(this);
}

std::optional<VirtualPrinter::State> VirtualPrinter::stateNamed(const QString& name) {
    for (const StateName& entry : kStateNames)
        if (name == QLatin1String(entry.name))
            return entry.state;
    return std::nullopt;
}

QString VirtualPrinter::nameOf(State state) {
    for (const StateName& entry : kStateNames)
        if (entry.state == state)
            return QString::fromLatin1(entry.name);
    return {};
}

QString VirtualPrinter::stateNames() {
    QStringList names;
    for (const StateName& entry : kStateNames)
        names << QString::fromLatin1(entry.name);
    return names.join(QStringLiteral(", "));
}

bool VirtualPrinter::takeOperatorLine(const QString& line) {
    if (!line.startsWith(kStateLine))
        return false;
    const QString name = line.mid(kStateLine.size()).trimmed();
    const std::optional<State> state = stateNamed(name);
    if (!state) {
        // The line counts as handled although the name is wrong, and m_state keeps its value.
        Q_EMIT problem(QStringLiteral("printer: no state \"%1\" (%2)").arg(name, stateNames()));
        return true;
    }
    m_state = *state;
    Q_EMIT stateChanged(name);
    return true;
}

// Paper out and an open cover also count as off line. PaperOut answers 0x12 | 0x08 = 0x1A to
// request 1, 0x12 | 0x20 = 0x32 to 2 and 0x12 | 0x60 = 0x72 to 4; CoverOpen answers 0x16 to 2.
// Request 3 gets the bare 0x12 in every state.
char VirtualPrinter::statusAnswer(State state, int n) {
    const bool paperOut = state == State::PaperOut || state == State::AsbPaperOut;
    const bool coverOpen = state == State::CoverOpen;
    const bool offline = paperOut || coverOpen || state == State::Offline;
    switch (n) {
    case 1:
        return static_cast<char>(kAnswerBase | (offline ? kOffline : 0));
    case 2:
        return static_cast<char>(kAnswerBase | (coverOpen ? kCoverOpen : 0) |
                                 (paperOut ? kStoppedAtEnd : 0));
    case 4:
        return static_cast<char>(kAnswerBase | (paperOut ? kNoPaper : 0));
    default:
        return kAnswerBase;
    }
}

void VirtualPrinter::answerStatus(QTcpSocket* socket, EscPosDecoder& decoder) {
    // Taken before the state is checked, so requests that arrive while the printer is silent are
    // discarded and not answered after a later change of state.
    const QByteArray requests = decoder.takeStatusRequests();
    if (m_state == State::Silent || requests.isEmpty())
        return;
    QByteArray answers;
    if (m_state == State::Asb || m_state == State::AsbPaperOut)
        answers.append(kUnaskedBytes, sizeof kUnaskedBytes);
    for (const char n : requests)
        answers.append(statusAnswer(m_state, n));
    socket->write(answers);
}

// Silent and Asb differ from Well only in how they answer, so their pages still come out.
bool VirtualPrinter::prints(State state) {
    return state == State::Well || state == State::Silent || state == State::Asb;
}

bool VirtualPrinter::listen(const QHostAddress& address, quint16 port) {
    return m_server.listen(address, port);
}

void VirtualPrinter::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setReadBufferSize(kReadBufferBytes);
        m_decoders.insert(socket, std::make_shared<EscPosDecoder>());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { onDisconnected(socket); });
    }
}

void VirtualPrinter::onReadyRead(QTcpSocket* socket) {
    // This copy of the shared pointer keeps the decoder alive when drop() removes its map entry
    // further down.
    const auto decoder = m_decoders.value(socket);
    if (!decoder)
        return;
    // Reads until the buffer is empty, at most 256 KiB per pass, because readyRead is not repeated
    // for data left lying there.
    while (socket->bytesAvailable() > 0) {
        if (!decoder->feed(socket->read(kReadBufferBytes))) {
            (void)writePages(socket, *decoder); // pages cut before the fault still count
            drop(socket, decoder->error());
            return;
        }
        answerStatus(socket, *decoder);
        if (!writePages(socket, *decoder))
            return;
    }
}

void VirtualPrinter::onDisconnected(QTcpSocket* socket) {
    const auto decoder = m_decoders.take(socket);
    if (decoder) {
        // Bytes can still be buffered when the peer closes. They are decoded before finish(), so
        // that they belong to the last page.
        if (socket->bytesAvailable() > 0)
            (void)decoder->feed(socket->readAll());
        if (!decoder->finish())
            Q_EMIT problem(QStringLiteral("printer: ") + peerOf(socket) + QStringLiteral(": ") +
                           decoder->error());
        (void)writePages(socket, *decoder);
    }
    socket->deleteLater();
}

bool VirtualPrinter::writePages(QTcpSocket* socket, EscPosDecoder& decoder) {
    const QList<QImage> pages = decoder.takePages();
    for (const QImage& page : pages) {
        if (!prints(m_state)) {
            Q_EMIT pageLost(nameOf(m_state), page.width(), page.height());
            // The page is discarded, not kept for a later state, and uses up no number.
            continue;
        }
        // The count runs across all connections: page-0001.png, page-0002.png, and page-10000.png
        // after 9999. It starts again at 1 with each new object, so files of an earlier run in the
        // same folder are overwritten.
        const QString path =
            QDir(m_outputDir)
                .filePath(QStringLiteral("page-%1.png").arg(++m_pages, 4, 10, QLatin1Char('0')));
        if (!QDir().mkpath(m_outputDir) || !page.save(path, "PNG")) {
            drop(socket, QStringLiteral("cannot write ") + path);
            return false;
        }
        Q_EMIT pageWritten(path, page.width(), page.height());
    }
    return true;
}

void VirtualPrinter::drop(QTcpSocket* socket, const QString& reason) {
    // The entry goes first because abort() can emit disconnected at once; onDisconnected then
    // finds no decoder and does not finish the stream or report it again. The peer is named before
    // abort() clears its address.
    m_decoders.remove(socket);
    Q_EMIT problem(QStringLiteral("printer: ") + peerOf(socket) + QStringLiteral(": ") + reason);
    socket->abort();
    socket->deleteLater();
}
