#pragma once

#include "editor/PrintDataEditor.h"

#include <QImage>
#include <QObject>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

class MainLog;

// One finished rebuild of the editor: the previews and the result script, and, when it was
// asked for, the rendered result page with its painted rows.
struct EditorResult {
    quint64 generation = 0; // the request it answers (ScriptRebuilder::request)
    ScriptRebuild rebuild;
    QImage page; // PrintDataEditor::paintResult; null without a page or when none was asked for
    [[nodiscard]] bool hasResultPage() const { return rebuild.rendered; }
};

// Rebuilds the editor's script on a worker thread, so that the window stays free while a long
// script is read, laid out and painted. Only the last request counts: a newer one stops the
// rebuild still running and takes the place of one still waiting, and a result that arrives
// after a newer request is dropped. Results reach the thread that made the rebuilder through
// ready(), in the order of their requests; render failures go to the main log there. Destroying
// the rebuilder stops the running rebuild and waits only for its next look at the stop.
class ScriptRebuilder final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptRebuilder)

public:
    // `log` (may be null) receives the render failures of the result pages delivered.
    explicit ScriptRebuilder(MainLog* log = nullptr, QObject* parent = nullptr);
    ~ScriptRebuilder() override;

    // Starts a rebuild of `lines`, with the result page when `withPage`; its generation.
    quint64 request(QStringList lines, bool withPage);
    // The generation of the last request (0 before the first).
    [[nodiscard]] quint64 latestRequest() const { return m_latest; }
    // The generation of the last result delivered (0 before the first).
    [[nodiscard]] quint64 latestDelivered() const { return m_delivered; }
    // Waits until the result of the last request is made, and gives it; it is delivered through
    // the event loop as usual (null before the first request).
    std::shared_ptr<const EditorResult> waitForFinished();
    // Waits for the result of the last request and delivers it now (nothing when it was).
    void waitForLatest();

signals:
    // A result of the last request, on the rebuilder's thread.
    void ready(std::shared_ptr<const EditorResult> result);

private:
    struct Job {
        quint64 generation = 0;
        QStringList lines;
        bool withPage = false;
        std::stop_source stop;
    };

    void work(const std::stop_token& workerStop);
    // Runs one job on the worker; nullptr when it was stopped.
    std::shared_ptr<EditorResult> run(Job& job);
    // On the rebuilder's thread: delivers `result` unless a newer request made it stale.
    void deliver(const std::shared_ptr<const EditorResult>& result);

    MainLog* m_log;
    quint64 m_latest = 0;    // on the rebuilder's thread
    quint64 m_delivered = 0; // on the rebuilder's thread

    PrintDataEditor m_editor; // the worker's alone
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::optional<Job> m_waiting;               // the next job for the worker
    std::stop_source m_running;                 // the stop of the job the worker runs
    std::shared_ptr<const EditorResult> m_done; // the last job finished
    std::jthread m_worker;                      // last: it goes first
};
