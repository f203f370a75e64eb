// Time from an IM frame of command 1 to the last byte of its page at the printer, through the
// real agent: build/bin/zebprinter runs as a child process, with its main window, main log,
// runtime log and monitor switch as in a shop, on the display when there is one (xvfb-run),
// else on the offscreen platform. It fetches its parameters from a local HTTP server, logs in
// over a real WebSocket to a QWebSocketServer here and prints to a local TCP sink that stamps
// the first and the last byte of each job. One job (or one pair of jobs) at a time, with a
// pause between them so the agent is idle when a frame arrives, as at a counter; and a job sent
// the moment the one before it was printed (back to back).
//
// ZEB_BENCH_AGENT=PATH measures another build of the agent (an older one, say).
//
// Reported per benchmark: the mean (the benchmark's own time column) and the counters
// median_ms, max_ms and first_byte_median_ms; first_job_ms is the first job after start-up,
// which loads the fonts and is not among the measured ones.

#include "BenchReceipt.h"
#include "ImPeer.h"
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"
#include "StampingSink.h"
#include "support/EventLoop.h"
#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kWidth = 576;
constexpr int kMeasuredJobs = 40;
constexpr int kPauseBetweenJobsMs = 60;
const QString kPrinterId = QStringLiteral("BENCH01");

double millisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The agent as a child process in a folder of its own, with its servers and its printer.
class RealAgent final {
public:
    explicit RealAgent(const QString& script)
        : m_sink(escPosStreamLength(kWidth, pageHeight(script))) {
        m_frame =
            QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>%2<c>").arg(m_sink.port()).arg(kWidth) +
            script;
        m_http.setReply(
            QStringLiteral("/?Function=ZEBPrinterInfo&OrderType=get&PrinterID=") + kPrinterId,
            {200, QStringLiteral("ok<p>%1<p>127.0.0.1<p>%2<p><p><p><p><p><p><p><p><p><p><p>")
                      .arg(kPrinterId)
                      .arg(m_im.port())
                      .toUtf8()});
    }
    ~RealAgent() {
        m_agent.kill();
        m_agent.waitForFinished(5000);
    }
    RealAgent(const RealAgent&) = delete;
    RealAgent& operator=(const RealAgent&) = delete;

    // Starts the agent and waits for its login; the error when it does not come.
    [[nodiscard]] std::optional<QString> start() {
        const QString program = m_dir.filePath(QStringLiteral("zebprinter"));
        const QString build =
            qEnvironmentVariable("ZEB_BENCH_AGENT", QStringLiteral(ZEB_BIN_DIR "/zebprinter"));
        if (!QFile::copy(build, program))
            return QStringLiteral("cannot copy ") + build;
        QFile config(m_dir.filePath(QStringLiteral("config.ini")));
        if (!config.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write config.ini");
        config.write(QStringLiteral("PrinterID=%1\r\nPrinterInfoURL=%2\r\nUpdateURL=%2\r\n")
                         .arg(kPrinterId, m_http.baseUrl())
                         .toLatin1());
        config.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The benchmark itself paints offscreen; the agent shows its windows on the display
        // when there is one (xvfb-run), else offscreen too.
        if (env.value(QStringLiteral("DISPLAY")).isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("HOME"), m_dir.path());
        m_agent.setProcessEnvironment(env);
        m_agent.setProgram(program);
        m_agent.setWorkingDirectory(m_dir.path());
        m_agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_agent.setStandardOutputFile(QProcess::nullDevice());
        m_agent.start();
        if (!spinEventLoopUntil([this] { return m_im.loggedIn(); }, 30'000))
            return QStringLiteral("the agent did not log in");
        pause(1000); // the start-up's own work (update check, printer list) ends
        return std::nullopt;
    }

    // Sends `copies` print frames at once (a kitchen and a counter copy, say); the first page's
    // first byte and the last page's last byte, or none when a page never arrived.
    [[nodiscard]] std::optional<std::pair<double, double>> print(int copies) {
        const auto sent = SteadyClock::now();
        for (int i = 0; i < copies; ++i)
            m_im.send(m_frame);
        StampingSink::Job first;
        StampingSink::Job last;
        for (int i = 0; i < copies; ++i)
            if (!m_sink.waitForJob(i == 0 ? first : last))
                return std::nullopt;
        if (copies == 1)
            last = first;
        pause(kPauseBetweenJobsMs);
        return std::pair{millisecondsBetween(sent, first.firstByte),
                         millisecondsBetween(sent, last.lastByte)};
    }

    // One job, and the next sent the moment the sink has the first one's last byte: the
    // second one's first and last byte, from its frame.
    [[nodiscard]] std::optional<std::pair<double, double>> printBackToBack() {
        m_im.send(m_frame);
        StampingSink::Job first;
        if (!m_sink.waitForJob(first))
            return std::nullopt;
        const auto sent = SteadyClock::now();
        m_im.send(m_frame);
        StampingSink::Job second;
        if (!m_sink.waitForJob(second))
            return std::nullopt;
        pause(kPauseBetweenJobsMs);
        return std::pair{millisecondsBetween(sent, second.firstByte),
                         millisecondsBetween(sent, second.lastByte)};
    }

private:
    static int pageHeight(const QString& script) {
        PageCanvas page;
        return page.render(script, kWidth, 10000).pageHeight;
    }
    static void pause(int ms) {
        [[maybe_unused]] const bool never = spinEventLoopUntil([] { return false; }, ms);
    }

    QTemporaryDir m_dir;
    LocalHttpServer m_http;
    ImPeer m_im;
    StampingSink m_sink;
    QString m_frame;
    QProcess m_agent;
};

using Job = std::function<std::optional<std::pair<double, double>>(RealAgent&)>;

void runJobs(benchmark::State& state, const QString& script, const Job& measured) {
    RealAgent agent(script);
    if (const auto error = agent.start()) {
        state.SkipWithError(error->toUtf8().constData());
        return;
    }
    const auto first = agent.print(1);
    if (!first) {
        state.SkipWithError("the first job never reached the printer");
        return;
    }
    std::vector<double> lastByte;
    std::vector<double> firstByte;
    for (auto _ : state) {
        const auto job = measured(agent);
        if (!job) {
            state.SkipWithError("a job never reached the printer");
            return;
        }
        firstByte.push_back(job->first);
        lastByte.push_back(job->second);
        state.SetIterationTime(job->second / 1000);
    }
    state.counters["first_job_ms"] = first->second;
    state.counters["median_ms"] = median(lastByte);
    state.counters["max_ms"] = *std::max_element(lastByte.begin(), lastByte.end());
    state.counters["first_byte_median_ms"] = median(firstByte);
}

std::optional<std::pair<double, double>> oneJob(RealAgent& agent) {
    return agent.print(1);
}

void BM_RealAgentReceipt(benchmark::State& state) {
    runJobs(state, benchmarkReceiptScript(), oneJob);
}

void BM_RealAgentOneLine(benchmark::State& state) {
    runJobs(state, QStringLiteral("D_TEXT,20,0,你好|10,12,40$"), oneJob);
}

// Two receipts in one go: the second waits for the first, not for the log window.
void BM_RealAgentTwoReceipts(benchmark::State& state) {
    runJobs(state, benchmarkReceiptScript(), [](RealAgent& agent) { return agent.print(2); });
}

// A receipt whose frame comes the moment the last one's last byte arrived: the work the agent
// does after a job (its log window) must not hold it, so it takes what one on an idle agent
// takes (BM_RealAgentReceipt).
void BM_RealAgentBackToBack(benchmark::State& state) {
    runJobs(state, benchmarkReceiptScript(),
            [](RealAgent& agent) { return agent.printBackToBack(); });
}

BENCHMARK(BM_RealAgentReceipt)
    ->UseManualTime()
    ->Iterations(kMeasuredJobs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealAgentOneLine)
    ->UseManualTime()
    ->Iterations(kMeasuredJobs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealAgentTwoReceipts)
    ->UseManualTime()
    ->Iterations(kMeasuredJobs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealAgentBackToBack)
    ->UseManualTime()
    ->Iterations(kMeasuredJobs)
    ->Unit(benchmark::kMillisecond);

} // namespace
