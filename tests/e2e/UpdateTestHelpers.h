#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

#include "support/EventLoop.h"

#include <functional>

// What the two update tests share: the folder of the built programs, a wait on the event loop,
// whole-file reads and writes, and the environment the agent runs in.
namespace UpdateTestHelpers {

inline const QString kBinDir = QStringLiteral(ZEB_BIN_DIR);

// The agent and the updater take their time: the guard against a hang is generous.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30'000) {
    return spinEventLoopUntil(done, timeoutMs);
}

// The whole file; empty when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file with `bytes`; false when it cannot be written whole.
inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// This process's environment without a display, for a started agent: it draws offscreen, with
// `runtimeDir` as its XDG runtime folder.
inline QProcessEnvironment agentEnvironment(const QString& runtimeDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    return env;
}

} // namespace UpdateTestHelpers
