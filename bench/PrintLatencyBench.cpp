// Time from an IM frame of command 1 to the last byte of its page at the printer: the frame goes
// through the session, the dispatcher and the print module as in the agent, the page (the
// benchmark receipt, 576 dots) to a local TCP sink that stamps the arrival of each job's last
// byte. Every job opens a connection of its own, as every network print does; the median over
// the repetitions is the figure to watch. The ...WithStatus variant runs with PrinterStatus=1
// against a sink that answers the status request at once, as a printer on the shop's LAN does:
// the difference is what asking costs a job.

#include "base/Clock.h"
#include "BenchReceipt.h"
#include "print/DriverPrinting.h"
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"
#include "print/PrinterStatus.h"
#include "print/PrintModule.h"
#include "print/PrintUi.h"
#include "session/SessionServices.h"
#include "session/StatusLine.h"
#include "support/FakePrinterList.h"
#include "support/FakeWebSocketClient.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

QString receiptScript() {
    return benchmarkReceiptScript();
}

// A printer on 127.0.0.1 that reads every connection and stamps the moment a connection has
// delivered `jobBytes`. With `answerStatus` it answers the nine bytes of the status request that
// open a connection with three "well" bytes.
class StampingSink final {
public:
    explicit StampingSink(qint64 jobBytes, bool answerStatus = false)
        : m_jobBytes(jobBytes)
        , m_answerStatus(answerStatus) {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listenFd, 8) != 0 ||
            ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("cannot listen on 127.0.0.1");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~StampingSink() {
        m_stop = true;
        ::shutdown(m_listenFd, SHUT_RDWR);
        m_thread.join();
        ::close(m_listenFd);
    }
    StampingSink(const StampingSink&) = delete;
    StampingSink& operator=(const StampingSink&) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }

    // Waits for the next job's last byte; its arrival time.
    SteadyClock::time_point waitForJob() {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_jobs > m_taken; });
        ++m_taken;
        return m_lastArrival;
    }

private:
    void run() {
        std::vector<char> buffer(1 << 16);
        while (!m_stop) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            qint64 received = 0;
            for (;;) {
                const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                const qint64 before = received;
                received += n;
                if (m_answerStatus && before < kStatusRequestBytes &&
                    received >= kStatusRequestBytes)
                    (void)::send(fd, "\x12\x12\x12", 3, MSG_NOSIGNAL);
                if (received == m_jobBytes) {
                    const auto now = SteadyClock::now();
                    std::lock_guard lock(m_mutex);
                    m_lastArrival = now;
                    ++m_jobs;
                    m_done.notify_all();
                }
            }
            ::close(fd);
        }
    }

    static constexpr qint64 kStatusRequestBytes = 9;

    qint64 m_jobBytes;
    bool m_answerStatus;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_done;
    SteadyClock::time_point m_lastArrival;
    int m_jobs = 0;
    int m_taken = 0;
    std::thread m_thread;
};

class NoStatus final : public StatusLine {
public:
    void setStatusText(int, const QString&) override {}
};

class NoPrintUi final : public PrintUi {
public:
    void restoreFromTray() override {}
    bool askReprint() override { return false; }
    void showPrintErrorList() override {}
};

class NoDriver final : public DriverPrinting {
public:
    void MyPrint(PageCanvas&, const QString&, const QString&, int) override {}
};

void frameToLastPrinterByte(benchmark::State& state, bool askStatus) {
    const QString script = receiptScript();
    PageCanvas page;
    const int width = 576;
    const int height = page.render(script, width, 10000).pageHeight;
    const qint64 requestBytes = askStatus ? PrinterStatus::request().size() : 0;
    StampingSink sink(requestBytes + escPosStreamLength(width, height), askStatus);

    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2019, 10, 26), QTime(8, 5, 9))};
    FakeWebSocketClient client;
    NoStatus status;
    SessionServices services(dir.path() + u'/', client, clock, status);
    NoPrintUi ui;
    FakePrinterList printers;
    NoDriver driver;
    PrintModule module(services, ui, printers, driver);
    AgentConfig config;
    config.PrinterStatus = askStatus ? QStringLiteral("1") : QString();
    module.started(config);
    client.open(QStringLiteral("im.example"), 9101);
    client.accept();
    const QString frame =
        QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>%2<c>").arg(sink.port()).arg(width) + script;

    for (auto _ : state) {
        const auto start = SteadyClock::now();
        client.receive(frame);
        const auto arrived = sink.waitForJob();
        state.SetIterationTime(std::chrono::duration<double>(arrived - start).count());
        services.log().setText(QString()); // the frame lines would pile up
    }
    module.shuttingDown();
}

void BM_FrameToLastPrinterByte(benchmark::State& state) {
    frameToLastPrinterByte(state, false);
}

void BM_FrameToLastPrinterByteWithStatus(benchmark::State& state) {
    frameToLastPrinterByte(state, true);
}

double maximum(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

BENCHMARK(BM_FrameToLastPrinterByte)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(30)
    ->ComputeStatistics("max", maximum)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameToLastPrinterByteWithStatus)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(30)
    ->ComputeStatistics("max", maximum)
    ->Unit(benchmark::kMillisecond);

} // namespace
