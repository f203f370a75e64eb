// Time from an IM frame of command 1 to the last byte of its page at the printer: the frame goes
// through the session, the dispatcher and the print module as in the agent, the page (the
// benchmark receipt, 576 dots) to a local TCP sink that stamps the arrival of each job's last
// byte. Every job opens a connection of its own, as every network print does; the median over
// the repetitions is the figure to watch. The ...WithStatus variant runs with PrinterStatus=1
// against a sink that answers the status request at once, as a printer on the shop's LAN does:
// the difference is what asking costs a job.
//
// BM_DeliveryWait is what the end of a job adds after its last write, on the same receipt and a
// printer that reads at once: waiting until the printer acknowledged every byte (argument 0),
// and that plus ending the connection in order, reading until the printer closed (argument 1).

#include "base/Clock.h"
#include "base/TcpClient.h"
#include "BenchReceipt.h"
#include "BenchStubs.h"
#include "print/DriverPrinting.h"
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"
#include "print/PrinterStatus.h"
#include "print/PrintModule.h"
#include "print/PrintUi.h"
#include "session/SessionServices.h"
#include "session/StatusLine.h"
#include "StampingSink.h"
#include "support/FakePrinterList.h"
#include "support/FakeWebSocketClient.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using SteadyClock = std::chrono::steady_clock;

QString receiptScript() {
    return benchmarkReceiptScript();
}

void frameToLastPrinterByte(benchmark::State& state, bool askStatus) {
    const QString script = receiptScript();
    PageCanvas page;
    const int width = 576;
    const int height = page.render(script, width, 10000).pageHeight;
    const qint64 requestBytes = askStatus ? PrinterStatus::request().size() : 0;
    StampingSink sink(requestBytes + escPosStreamLength(width, height),
                      askStatus ? requestBytes : 0);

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
        StampingSink::Job job;
        if (!sink.waitForJob(job)) {
            state.SkipWithError("the job never reached the printer");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(job.lastByte - start).count());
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

void BM_DeliveryWait(benchmark::State& state) {
    const bool withClose = state.range(0) == 1;
    PageCanvas canvas;
    (void)canvas.render(receiptScript(), 576, 10000);
    ByteArraySink stream;
    (void)PrintImage(canvas, stream);
    StampingSink sink(stream.bytes.size());
    for (auto _ : state) {
        TcpClient client;
        if (!client.connectTo(QStringLiteral("127.0.0.1"), sink.port(), 5000) ||
            !client.writeAll(stream.bytes)) {
            state.SkipWithError("the printer could not be reached");
            break;
        }
        const auto start = SteadyClock::now();
        const bool delivered = client.finishSending(30'000);
        if (withClose)
            client.closeGracefully(1000);
        const auto end = SteadyClock::now();
        if (!delivered) {
            state.SkipWithError("the printer did not acknowledge the page");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        client.close();
        StampingSink::Job job;
        if (!sink.waitForJob(job)) {
            state.SkipWithError("the job never reached the printer");
            break;
        }
    }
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
BENCHMARK(BM_DeliveryWait)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(200)
    ->ComputeStatistics("max", maximum)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
