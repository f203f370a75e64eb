/*
 * Runs one piece of work at a time on a QThread held in m_thread, with thread interruption as the
 * stop signal: requestStop() and stop() set it, and the work reads it through the ThreadControl it
 * is given.
 */
#include "base/BackgroundTask.h"

#include <QThread>

namespace {

class ThreadControl final : public BackgroundTask::Control {
public:
    [[nodiscard]] bool stopRequested() const override {
        return QThread::currentThread()->isInterruptionRequested();
    }
};

} // namespace

BackgroundTask::BackgroundTask() = default;

BackgroundTask::~BackgroundTask() {
    stop();
}

bool BackgroundTask::start(const QString& name, Work work) {
    if (isRunning())
        return false;
    stop(); // joins a run that has ended but was not waited for
    m_thread.reset(QThread::create([work = std::move(work)] { work(ThreadControl()); }));
    m_thread->setObjectName(name);
    m_thread->start();
    return true;
}

void BackgroundTask::requestStop() {
    if (m_thread)
        m_thread->requestInterruption();
}

void BackgroundTask::stop() {
    if (!m_thread)
        return;
    // The interruption comes first so that work which checks stopRequested() can end; wait() has
    // no time limit.
    m_thread->requestInterruption();
    m_thread->wait();
    m_thread.reset();
}

bool BackgroundTask::isRunning() const {
    return m_thread && m_thread->isRunning();
}
