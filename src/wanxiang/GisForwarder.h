#pragma once

#include "base/BackgroundTask.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// Sends the GIS requests of the routing on a thread of its own, one at a time and in the order
// given, so a slow or dead GIS service holds neither the window nor the billing link. A request
// that fails (no connection, time-out, an HTTP error status) is sent once more after a pause.
// What waits is bounded: beyond `maxQueued` requests or `maxQueuedChars` characters of URLs the
// oldest waiting requests are dropped. Stopping abandons a request under way.
class GisForwarder final {
public:
    static constexpr qsizetype kMaxQueued = 64;
    static constexpr qsizetype kMaxQueuedChars = 8 * 1024 * 1024;

    struct Request {
        QString url;
        QString hex;       // the command type, for the failure lines
        QString shownText; // the text as the failure lines show it
    };
    // The outcome of one request; called on the forwarder's thread.
    using Done = std::function<void(const Request& request, bool answered)>;
    struct Options {
        int retryDelayMs = 1000;
        qsizetype maxQueued = kMaxQueued;
        qsizetype maxQueuedChars = kMaxQueuedChars;
    };

    GisForwarder(Options options, Done done);
    ~GisForwarder();
    GisForwarder(const GisForwarder&) = delete;
    GisForwarder& operator=(const GisForwarder&) = delete;

    // Queues `request` behind the others (starting the thread when needed); the number of
    // oldest requests dropped to make room. Nothing is queued once stop() has run.
    [[nodiscard]] int enqueue(Request request);
    // Ends the thread for good; waiting requests are dropped, one under way is abandoned.
    void stop();
    // A request waits or is under way.
    [[nodiscard]] bool busy() const;

private:
    void run(const BackgroundTask::Control& control);
    [[nodiscard]] bool send(const QString& url);
    // Waits up to `ms` for the stop; true when it came.
    [[nodiscard]] bool waitForStop(int ms);

    const Options m_options;
    const Done m_done;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Request> m_queue;
    qsizetype m_queuedChars = 0;
    bool m_sending = false;
    bool m_stopping = false;
    BackgroundTask m_task;
};
