// The IM session while the print-data editor works: the agent's answer time to the version
// query ("<c>14<c>0") while the operator types into a long script in the editor, with the edit
// tab or the result tab in view. The agent is the real one (its composition root, main window
// and WebSocket client) in this process; its IM server is ImPeer on a thread of its own, which
// sends the query every kQueryEveryMs (once the last one was answered) and times each answer,
// so a query lands at every moment of the editor's work, its rebuilds included. Its parameters
// come from a local HTTP server. Also reported: the keys' times from key to repainted text.

#include "app/gui/AgentApp.h"
#include "app/gui/MainWindow.h"
#include "base/Clock.h"
#include "base/LwsWebSocketClient.h"
#include "editor/gui/EditPrintDataForm.h"
#include "EditorTyping.h"
#include "ImPeer.h"
#include "support/EventLoop.h"
#include "support/FakePrinterList.h"
#include "support/LocalHttpServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kQueryEveryMs = 20;
constexpr int kKeys = 12;
const QString kPrinterId = QStringLiteral("BENCH01");

// ImPeer on its own thread, asking for the version over and over while `querying` is on.
class QueryingPeer final {
public:
    QueryingPeer() {
        std::promise<quint16> port;
        std::future<quint16> portKnown = port.get_future();
        m_thread.reset(QThread::create([this, &port] { run(port); }));
        m_thread->start();
        m_port = portKnown.get();
    }
    ~QueryingPeer() {
        m_stop = true;
        m_thread->wait();
    }
    QueryingPeer(const QueryingPeer&) = delete;
    QueryingPeer& operator=(const QueryingPeer&) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] bool loggedIn() const { return m_loggedIn; }
    void setQuerying(bool on) { m_querying = on; }
    // The answer times so far, in ms.
    [[nodiscard]] std::vector<double> answers() const {
        const std::lock_guard lock(m_mutex);
        return m_answers;
    }

private:
    void run(std::promise<quint16>& port) {
        QEventLoop loop;
        QElapsedTimer sent; // valid while a query waits for its answer
        ImPeer peer([&](const QString& frame) {
            if (!sent.isValid() || !frame.contains(QLatin1String("<p>NoButtonInfo<c>")))
                return;
            const std::lock_guard lock(m_mutex);
            m_answers.push_back(double(sent.nsecsElapsed()) / 1e6);
            sent.invalidate();
        });
        port.set_value(peer.port());
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            m_loggedIn = peer.loggedIn();
            if (m_stop) {
                loop.quit();
            } else if (m_querying && m_loggedIn && !sent.isValid()) {
                sent.start();
                peer.send(QStringLiteral("SRV<p><c>14<c>0"));
            }
        });
        tick.start(kQueryEveryMs);
        loop.exec();
    }

    std::unique_ptr<QThread> m_thread;
    quint16 m_port = 0;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_loggedIn = false;
    std::atomic<bool> m_querying = false;
    mutable std::mutex m_mutex;
    std::vector<double> m_answers;
};

// The agent in a folder of its own, logged in to the peer.
struct AgentInProcess {
    AgentInProcess() {
        http.setReply(
            QStringLiteral("/?Function=ZEBPrinterInfo&OrderType=get&PrinterID=") + kPrinterId,
            {200, QStringLiteral("ok<p>%1<p>127.0.0.1<p>%2<p><p><p><p><p><p><p><p><p><p><p>")
                      .arg(kPrinterId)
                      .arg(peer.port())
                      .toUtf8()});
        QFile config(dir.filePath(QStringLiteral("config.ini")));
        if (!config.open(QIODevice::WriteOnly))
            qFatal("cannot write config.ini");
        config.write(QStringLiteral("PrinterID=%1\r\nPrinterInfoURL=%2\r\nUpdateURL=%2\r\n")
                         .arg(kPrinterId, http.baseUrl())
                         .toLatin1());
        config.close();
        app = std::make_unique<AgentApp>(dir.path() + u'/',
                                         AgentApp::Platform{webSocket, printers, clock});
        app->mainWindow().show();
    }
    ~AgentInProcess() { app.reset(); }
    AgentInProcess(const AgentInProcess&) = delete;
    AgentInProcess& operator=(const AgentInProcess&) = delete;

    QTemporaryDir dir;
    LocalHttpServer http;
    QueryingPeer peer;
    LwsWebSocketClient webSocket;
    FakePrinterList printers;
    SystemClock clock;
    std::unique_ptr<AgentApp> app;
};

void BM_VersionQueryWhileTyping(benchmark::State& state) {
    AgentInProcess agent;
    if (!spinEventLoopUntil([&] { return agent.peer.loggedIn(); }, 30'000)) {
        state.SkipWithError("the agent did not log in");
        return;
    }
    auto* editor = agent.app->mainWindow().findChild<TEditPrintDataForm*>();
    const QString path = agent.dir.filePath(QStringLiteral("script.txt"));
    EditorTyping::writeScript(path, int(state.range(0)));
    editor->setMessageFn([](const QString& text) { qFatal("%s", qPrintable(text)); });
    editor->resize(1000, 700);
    editor->show();
    QPlainTextEdit& memo = EditorTyping::loadAtTab(*editor, path, int(state.range(1)));

    EditorTyping::PacedTyping typing(memo, int(state.range(2)));
    std::vector<double> keys;
    agent.peer.setQuerying(true);
    for (auto _ : state)
        keys.push_back(typing.typeNextKey());
    agent.peer.setQuerying(false);
    editor->flushRebuild();
    editor->hide();
    const std::vector<double> answers = agent.peer.answers();
    if (answers.empty()) {
        state.SkipWithError("no version query was answered");
        return;
    }
    state.counters["answers"] = double(answers.size());
    state.counters["answer_median_ms"] = EditorTyping::percentile(answers, 0.5);
    state.counters["answer_p90_ms"] = EditorTyping::percentile(answers, 0.9);
    state.counters["answer_max_ms"] = EditorTyping::percentile(answers, 1);
    state.counters["key_median_ms"] = EditorTyping::percentile(keys, 0.5);
    state.counters["key_max_ms"] = EditorTyping::percentile(keys, 1);
}
BENCHMARK(BM_VersionQueryWhileTyping)
    ->ArgNames({"lines", "tab", "pause_ms"})
    ->ArgsProduct({{100000}, {0, 1}, {500}})
    ->Iterations(kKeys)
    ->Unit(benchmark::kMillisecond);

} // namespace
