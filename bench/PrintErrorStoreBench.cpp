// What keeping the print-error list costs: writing the whole list (on the store's worker, once a
// burst) with 1, 100 and 1000 benchmark receipts in it, reading it back at start-up, one job's
// pass through the job file as a print job makes it (begin, wait for the file, end), and what a
// failure costs the window's thread (the thread that takes the commands) with the list empty,
// at 1000 receipts and at 50 MB: the list grows by one, keeps to its limits and goes to the
// worker, with its job file held until then. The list is written to the temporary folder,
// which is on the same disk as a state folder on this machine.

#include "base/Clock.h"
#include "base/MainLog.h"
#include "BenchReceipt.h"
#include "print/PrintErrorFile.h"
#include "print/PrintErrorKeeper.h"
#include "print/PrintErrorStore.h"

#include <QCoreApplication>

#include <QDateTime>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QList<PrintErrorRecord> receipts(int count) {
    const QString entry = PrintErrorList::makeEntry(QStringLiteral("192.168.1.50"),
                                                    benchmarkReceiptScript(), 9100, 576);
    QList<PrintErrorRecord> records;
    for (int i = 0; i < count; ++i)
        records.append(PrintErrorRecord::make(entry, QDateTime::currentDateTimeUtc()));
    return records;
}

void BM_SaveList(benchmark::State& state) {
    QTemporaryDir dir;
    PrintErrorStore store(dir.path() + u'/');
    const QList<PrintErrorRecord> records = receipts(int(state.range(0)));
    for (auto _ : state) {
        QString error;
        if (!store.save(records, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
    state.SetBytesProcessed(state.iterations() * PrintErrorFile::encode(records).size());
}
BENCHMARK(BM_SaveList)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_LoadList(benchmark::State& state) {
    QTemporaryDir dir;
    PrintErrorStore store(dir.path() + u'/');
    (void)store.save(receipts(int(state.range(0))), nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.load(QDateTime::currentDateTimeUtc()).records.size());
}
BENCHMARK(BM_LoadList)->Arg(1000)->Unit(benchmark::kMillisecond);

// Without a render to hide behind: the whole time the first byte would wait.
void BM_JobFileRoundTrip(benchmark::State& state) {
    QTemporaryDir dir;
    PrintErrorStore store(dir.path() + u'/');
    const PrintErrorRecord job = receipts(1).first();
    for (auto _ : state) {
        store.beginJob(job);
        benchmark::DoNotOptimize(store.jobWritten(nullptr));
        store.endJob();
    }
}
BENCHMARK(BM_JobFileRoundTrip)->Unit(benchmark::kMicrosecond);

// A receipt of about 50 KB: 1000 of them fill the 50 MB.
QString fiftyKilobyteScript() {
    QString script;
    const QString line = benchmarkReceiptScript();
    while (script.toUtf8().size() < 50 * 1024)
        script += line;
    return script;
}

// One failed job as the print module passes it on (begin, fail, end), the list holding
// state.range(0) receipts (0: empty; 1000: at the count limit; 1001: 1000 of 50 KB, at the byte
// limit), on the thread that takes the commands. A burst: the saves on the worker trail behind.
void BM_FailureInABurst(benchmark::State& state) {
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const bool large = state.range(0) > 1000;
    const QString entry = PrintErrorList::makeEntry(
        QStringLiteral("192.168.1.50"), large ? fiftyKilobyteScript() : benchmarkReceiptScript(),
        9100, 576);
    {
        QList<PrintErrorRecord> records;
        for (int i = 0; i < std::min<int>(int(state.range(0)), 1000); ++i)
            records.append(PrintErrorRecord::make(entry, QDateTime::currentDateTimeUtc()));
        if (!PrintErrorStore(folder).save(records, nullptr))
            state.SkipWithError("the list cannot be written");
    }
    SystemClock clock;
    MainLog log(folder, clock);
    PrintErrorList list;
    PrintErrorKeeper keeper(list, folder, log, clock);
    for (auto _ : state) {
        const PrintErrorRecord job = keeper.newJob(entry);
        keeper.beginJob(job);
        keeper.jobFailed(job, QStringLiteral("192.168.1.50:9100: Connection refused"));
        keeper.endJob(true);
    }
    state.counters["kept"] = list.count();
    state.counters["log_lines"] = log.lineCount();
    if (!keeper.waitUntilSaved())
        state.SkipWithError("the list was not saved");
    QCoreApplication::processEvents();
}
BENCHMARK(BM_FailureInABurst)->Arg(0)->Arg(1000)->Arg(1001)->Unit(benchmark::kMicrosecond);

} // namespace
