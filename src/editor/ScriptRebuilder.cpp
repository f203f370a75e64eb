/*
 * Hands script lines to one worker thread and brings the finished result back to the thread that
 * asked. A request replaces the waiting job under the mutex and stops the running one; the worker
 * takes the job, runs it, posts the result and stores it in m_done. Delivery then drops whatever a
 * newer request has overtaken.
 */
#include "editor/ScriptRebuilder.h"

#include "base/MainLog.h"

#include <QMetaObject>

ScriptRebuilder::ScriptRebuilder(MainLog* log, QObject* parent)
    : QObject(parent)
    , m_log(log)
    , m_worker([this](const std::stop_token& stop) { work(stop); }) {}

ScriptRebuilder::~ScriptRebuilder() {
    {
        const std::lock_guard lock(m_mutex);
        m_running.request_stop();
        // The worker's wait returns true for a waiting job even after a stop, so a job left here
        // would still be run before the join.
        m_waiting.reset();
    }
    m_worker.request_stop(); // wakes the worker's wait as well
    m_worker.join();
}

quint64 ScriptRebuilder::request(QStringList lines, bool withPage) {
    const std::lock_guard lock(m_mutex);
    m_running.request_stop();
    // Each job gets a stop source of its own, so the stop just requested cannot reach the new job.
    m_waiting = Job{++m_latest, std::move(lines), withPage, {}};
    m_changed.notify_all();
    return m_latest;
}

std::shared_ptr<const EditorResult> ScriptRebuilder::waitForFinished() {
    if (m_latest == 0)
        return nullptr;
    std::unique_lock lock(m_mutex);
    // m_done may still hold an older result: after request 3, a stored result 2 keeps this
    // waiting.
    m_changed.wait(lock, [this] { return m_done && m_done->generation >= m_latest; });
    return m_done;
}

void ScriptRebuilder::waitForLatest() {
    if (m_delivered != m_latest)
        deliver(waitForFinished());
}

void ScriptRebuilder::work(const std::stop_token& workerStop) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait(lock, workerStop, [this] { return m_waiting.has_value(); }))
                return;
            job = std::move(*m_waiting);
            m_waiting.reset();
            // The copy shares its stop state with job.stop, so request() and the destructor reach
            // this job through m_running.
            m_running = job.stop;
        }
        std::shared_ptr<const EditorResult> result = run(job);
        if (!result)
            continue; // a newer request or the end stopped it
        // Posted before waitForLatest() can see it: a result it delivers has its posted copy
        // behind it, which deliver() then drops.
        const std::lock_guard lock(m_mutex);
        QMetaObject::invokeMethod(
            this, [this, result] { deliver(result); }, Qt::QueuedConnection);
        m_done = result;
        m_changed.notify_all();
    }
}

std::shared_ptr<EditorResult> ScriptRebuilder::run(Job& job) {
    const std::stop_token stop = job.stop.get_token();
    auto result = std::make_shared<EditorResult>();
    result->generation = job.generation;
    result->rebuild = m_editor.rebuildPreviews(job.lines, stop);
    if (job.withPage && !result->rebuild.stopped) {
        m_editor.renderResult(result->rebuild, stop);
        result->page = m_editor.paintResult(result->rebuild, stop);
        m_editor.dropResultLayout(); // freed here, not by the window's thread at its close
    }
    // A stop during paintResult leaves rebuild.stopped unset, so the token is asked as well.
    if (result->rebuild.stopped || stop.stop_requested())
        return nullptr;
    return result;
}

void ScriptRebuilder::deliver(const std::shared_ptr<const EditorResult>& result) {
    if (result->generation != m_latest || result->generation <= m_delivered)
        return; // stale: a newer request is on its way, or delivered already
    // Set before the signal, so that a slot calling waitForLatest() does not deliver the same
    // result again.
    m_delivered = result->generation;
    const ScriptRebuild& rebuild = result->rebuild;
    if (rebuild.rendered && !rebuild.render.ok() && m_log)
        m_log->add(rebuild.render.error);
    emit ready(result);
}
