/*
 * Finds a TCP socket in the kernel's table by its two ports and returns one of its queue sizes.
 * The table is read afresh on each call, so a caller can poll it.
 */
#include "SocketQueue.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace {

// The tx_queue (0) or rx_queue (1) of the socket from `localPort` to `remotePort`.
std::optional<long> queueOf(std::uint16_t localPort, std::uint16_t remotePort, int which) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The table prints ports as four uppercase hex digits: 9100 is looked for as ":238C".
    const auto hexPort = [](std::uint16_t port) {
        return QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    };
    // "sl local_address rem_address st tx_queue:rx_queue ..."
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).simplified().split(u' ');
        // Only the ports are compared, not the addresses; the first matching row with a readable
        // number wins.
        if (fields.size() < 5 || !fields.at(1).endsWith(hexPort(localPort)) ||
            !fields.at(2).endsWith(hexPort(remotePort)))
            continue;
        bool ok = false;
        // Both sizes are hexadecimal: from "00000000:0000001A", `which` 1 gives 26.
        const long bytes = fields.at(4).section(u':', which, which).toLong(&ok, 16);
        if (ok)
            return bytes;
    }
    return std::nullopt;
}

} // namespace

std::optional<long> TestSockets::unreadBytes(std::uint16_t localPort, std::uint16_t remotePort) {
    return queueOf(localPort, remotePort, 1);
}

std::optional<long> TestSockets::unacknowledgedBytes(std::uint16_t localPort,
                                                     std::uint16_t remotePort) {
    return queueOf(localPort, remotePort, 0);
}
