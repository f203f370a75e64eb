// What a held queue costs once its printer is back (AutoReprint=1): `jobs` benchmark receipts
// (576 dots) held for a printer that refused them, then a printer listening on that address;
// the time from the tick that finds it back to the last job's leaving the list, and the
// longest the window's thread went without running its event loop meanwhile (a zero-interval
// timer stamps every turn). Against a printer that reads as fast as bytes come (bytes/s 0) and
// one that reads at a receipt printer's pace through a 4 KB receive buffer.

#include "base/Clock.h"
#include "BenchReceipt.h"
#include "BenchStubs.h"
#include "print/DriverPrinting.h"
#include "print/PrintModule.h"
#include "print/PrintUi.h"
#include "session/SessionServices.h"
#include "session/StatusLine.h"
#include "support/FakePrinterList.h"
#include "support/FakeWebSocketClient.h"
#include "support/StatusPrinter.h"
#include "support/TcpSink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

void BM_HeldQueueDrain(benchmark::State& state) {
    const int jobs = int(state.range(0));
    const int bytesPerSecond = int(state.range(1));
    const QString script = benchmarkReceiptScript();
    for (auto _ : state) {
        const RefusedPort address = RefusedPort::forALaterServer();
        QTemporaryDir dir;
        ManualClock clock{QDateTime(QDate(2019, 10, 26), QTime(8, 5, 9))};
        FakeWebSocketClient client;
        client.open(QStringLiteral("im.example"), 9101);
        client.accept();
        NoStatus status;
        SessionServices services(dir.path() + u'/', client, clock, status);
        NoPrintUi ui;
        FakePrinterList printers;
        NoDriver driver;
        PrintModule module(services, ui, printers, driver);
        AgentConfig config;
        config.AutoReprint = QStringLiteral("1");
        module.started(config);
        for (int i = 0; i < jobs; ++i)
            client.receive(
                QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>576<c>").arg(address.port()) +
                script);
        if (module.heldJobs().count() != jobs) {
            state.SkipWithError("the jobs were not held");
            return;
        }
        StatusPrinter printer({.receiveBufferBytes = bytesPerSecond > 0 ? 4096 : 0,
                               .bytesPerSecond = bytesPerSecond,
                               .port = address.port()});

        QElapsedTimer turn;
        qint64 longestStallNs = 0;
        QTimer meter;
        meter.setInterval(0);
        QObject::connect(&meter, &QTimer::timeout, &meter, [&] {
            longestStallNs = std::max(longestStallNs, turn.nsecsElapsed());
            turn.restart();
        });
        QElapsedTimer drain;
        drain.start();
        turn.start();
        meter.start();
        module.heldJobs().tick();
        while (module.heldJobs().count() > 0 || module.heldJobs().busy())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        meter.stop();
        state.SetIterationTime(double(drain.nsecsElapsed()) / 1e9);
        state.counters["longest_stall_ms"] = double(longestStallNs) / 1e6;
        state.counters["ms_per_job"] = double(drain.nsecsElapsed()) / 1e6 / jobs;
    }
}
BENCHMARK(BM_HeldQueueDrain)
    ->Args({200, 0})
    ->Args({200, 60'000})
    ->ArgNames({"jobs", "bytes_per_s"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
