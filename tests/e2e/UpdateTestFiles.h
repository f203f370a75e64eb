#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include "support/EventLoop.h"

#include <functional>

// What the two update tests share: the folder of the built programs, a wait on the event loop,
// and whole-file reads and writes.
namespace UpdateTestFiles {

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

} // namespace UpdateTestFiles
