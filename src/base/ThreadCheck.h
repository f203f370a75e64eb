#pragma once

class QObject;

namespace Threads {

// Objects of the user-interface thread (the main log, the monitor, the IM session) call this
// where a worker could reach them by mistake. A call from another thread is a programming
// error: a debug build stops with qFatal, a release build reports it with qCritical, naming
// `where`, and goes on.
void assertOwnThread(const QObject& object, const char* where);

} // namespace Threads
