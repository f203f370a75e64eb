/*
 * Carries SIGTERM and SIGINT from a signal handler into the Qt event loop. The handler writes the
 * signal number as one byte into g_pipe, and the notifier on the read end wakes onPipeReadable,
 * which emits it.
 */
#include "StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace {
int g_pipe[2] = {-1, -1};

extern "C" void onStopSignal(int signalNumber) {
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // write() may be called in a signal handler, Qt signals may not. The pipe does not block, so a
    // full one cannot hang the handler.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &number, 1);
}
} // namespace

StopSignals::StopSignals(QObject* parent)
    : QObject(parent) {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::onPipeReadable);
    // The handlers are installed last, when the pipe they write to exists; without a pipe the
    // signals keep their former effect.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void StopSignals::onPipeReadable() {
    unsigned char number = 0;
    if (::read(g_pipe[0], &number, 1) == 1)
        Q_EMIT stopRequested(number);
}
