/*
 * Cuts the raw chunks of standard input into lines. Each activation of the notifier makes one
 * read, appends it to m_pending and emits lineRead for the newlines found; an unfinished rest
 * waits for the next chunk. m_skippingLongLine remembers between calls that the tail of a dropped
 * line is still to come.
 */
#include "StdinLines.h"

#include "SandboxOutput.h"

#include <unistd.h>

#include <cerrno>

StdinLines::StdinLines(QObject* parent)
    : QObject(parent)
    , m_notifier(STDIN_FILENO, QSocketNotifier::Read) {
    connect(&m_notifier, &QSocketNotifier::activated, this, &StdinLines::onReadable);
}

void StdinLines::onReadable() {
    char buffer[65536];
    // Only one read per activation, since a second could block; data left over activates the
    // notifier again.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        m_notifier.setEnabled(false); // end of input: nothing more to read, keep serving
        return;
    }
    m_pending.append(buffer, n);
    qsizetype newline;
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        QByteArray line = m_pending.left(newline);
        m_pending.remove(0, newline + 1);
        if (m_skippingLongLine) {
            // This newline ends the dropped line, so the text before it is only a tail and is not
            // emitted.
            m_skippingLongLine = false;
            continue;
        }
        if (line.endsWith('\r'))
            line.chop(1);
        Q_EMIT lineRead(QString::fromUtf8(line));
    }
    if (m_pending.size() > kMaxLineBytes) {
        sandboxSay(QStringLiteral("stdin: line longer than %1 bytes dropped").arg(kMaxLineBytes));
        m_pending.clear();
        m_skippingLongLine = true;
    }
}
