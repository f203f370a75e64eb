#include "support/ManagedDisplay.h"

namespace {

// A last-resort failure limit for the server's start on a loaded machine, never a wait.
constexpr int kStartLimitMs = 60'000;
constexpr char kReady[] = "zeb-window-manager-ready";

void end(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kStartLimitMs))
        process.kill();
    process.waitForFinished(kStartLimitMs);
}

} // namespace

ManagedDisplay::ManagedDisplay(const QString& home)
    : m_home(home) {
    // The server writes its display number on the descriptor named, here its standard output,
    // once it accepts clients.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    QByteArray number;
    while (!number.contains('\n') && m_server.waitForReadyRead(kStartLimitMs))
        number += m_server.readAllStandardOutput();
    if (!number.contains('\n')) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    m_name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    startWindowManager();
}

void ManagedDisplay::startWindowManager() {
    // openbox runs its start-up command once it handles events: a window mapped or a request
    // sent before would be lost.
    m_windowManager.setProcessEnvironment(environment());
    m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
    m_windowManager.start(QStringLiteral("openbox"),
                          {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                           QStringLiteral("echo ") + QLatin1String(kReady)});
    QByteArray output;
    while (!output.contains(kReady) && m_windowManager.waitForReadyRead(kStartLimitMs))
        output += m_windowManager.readAllStandardOutput();
    if (!output.contains(kReady))
        m_error = QStringLiteral("openbox did not start: ") + m_windowManager.errorString() +
                  QStringLiteral("; ") + QString::fromLocal8Bit(output);
}

ManagedDisplay::~ManagedDisplay() {
    end(m_windowManager);
    end(m_server);
}

QProcessEnvironment ManagedDisplay::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_name);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), m_home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home);
    return environment;
}
