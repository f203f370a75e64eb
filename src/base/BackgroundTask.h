#pragma once

#include <QString>

#include <functional>
#include <memory>

class QThread;

// The one worker pattern of the agent: a piece of work on a thread of its own (a download, the
// billing link's reader loop). The work never touches a window or a UI-thread object: it
// reports through WindowMessages::post, or through a queued call on a UI-thread object
// (QMetaObject::invokeMethod with Qt::QueuedConnection). The owner stops and joins the thread
// before anything the work uses goes away; destroying the task does so too.
class BackgroundTask final {
public:
    // What the work may ask while it runs.
    class Control {
    public:
        virtual ~Control() = default;
        // True once the owner asked the work to end; long work checks it between steps.
        [[nodiscard]] virtual bool stopRequested() const = 0;
    };
    using Work = std::function<void(const Control& control)>;

    BackgroundTask();
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Starts `work` on a new thread named `name`. False, and nothing started, while an earlier
    // run has not ended.
    [[nodiscard]] bool start(const QString& name, Work work);
    // Asks the work to end and returns at once; the work ends at its next check.
    void requestStop();
    // Asks the work to end and waits until it has.
    void stop();
    [[nodiscard]] bool isRunning() const;

private:
    std::unique_ptr<QThread> m_thread;
};
