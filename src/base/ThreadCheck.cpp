/*
 * Compares the calling thread with the object's current affinity, so after moveToThread() the new
 * thread is the one accepted.
 */
#include "base/ThreadCheck.h"

#include <QObject>
#include <QtGlobal>
#include <QThread>

void Threads::assertOwnThread(const QObject& object, const char* where) {
    if (QThread::currentThread() == object.thread())
        return;
#ifdef QT_NO_DEBUG
    qCritical("%s called from a thread that is not its own", where);
#else
    qFatal("%s called from a thread that is not its own", where);
#endif
}
