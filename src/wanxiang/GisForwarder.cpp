/*
 * Passes URLs from callers to one worker thread through a queue guarded by m_mutex and hands
 * outcomes to m_done. The thread is started by enqueue() and sleeps on m_changed while nothing
 * waits. m_stopping, once set, is not cleared again: it ends both waits, answers the transfer's
 * cancel check and turns later requests away.
 */
#include "wanxiang/GisForwarder.h"

#include "base/HttpClient.h"
#include "wanxiang/DropOldest.h"

#include <chrono>

GisForwarder::GisForwarder(Options options, Done done)
    : m_options(options)
    , m_done(std::move(done)) {}

GisForwarder::~GisForwarder() {
    stop();
}

int GisForwarder::enqueue(Request request) {
    int dropped = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return 0;
        m_queuedChars += request.url.size();
        m_queue.push_back(std::move(request));
        // The new request is already counted here, and it stays even if it alone exceeds
        // maxQueuedChars.
        dropped =
            dropOldestBeyond(m_queue, m_queuedChars, m_options.maxQueued, m_options.maxQueuedChars,
                             [](const Request& queued) { return queued.url.size(); });
    }
    m_changed.notify_all();
    if (!m_task.isRunning())
        (void)m_task.start(QStringLiteral("GIS"),
                           [this](const BackgroundTask::Control& control) { run(control); });
    return dropped;
}

void GisForwarder::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
        m_queuedChars = 0;
    }
    m_changed.notify_all();
    m_task.stop();
}

bool GisForwarder::busy() const {
    std::lock_guard lock(m_mutex);
    return m_sending || !m_queue.empty();
}

void GisForwarder::run(const BackgroundTask::Control& control) {
    (void)control; // the stop comes through m_stopping, which also wakes the waits
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            request = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedChars -= request.url.size();
            // Set under the lock that takes the request out, so busy() sees no gap between waiting
            // and sending.
            m_sending = true;
        }
        // The mutex must be free here, because send()'s cancel check and waitForStop() both lock
        // it. A stop during the pause skips the second attempt.
        const bool answered =
            send(request.url) || (!waitForStop(m_options.retryDelayMs) && send(request.url));
        bool stopping = false;
        {
            std::lock_guard lock(m_mutex);
            stopping = m_stopping;
        }
        // Called unlocked, so the callback may itself call enqueue() or busy(); busy() still
        // returns true then.
        if (!stopping)
            m_done(request, answered);
        std::lock_guard lock(m_mutex);
        m_sending = false;
    }
}

bool GisForwarder::send(const QString& url) {
    Net::HttpOptions options;
    options.cancelled = [this] {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    };
    return Net::httpGet(url, options).ok;
}

bool GisForwarder::waitForStop(int ms) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}
