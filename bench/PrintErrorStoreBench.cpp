// What keeping the print-error list costs: writing the whole list (at every failure and reprint,
// on the UI thread) with 1, 100 and 1000 benchmark receipts in it, reading it back at start-up,
// and one job's pass through the job file as a print job makes it (begin, wait for the file,
// end). The list is written to the temporary folder, which is on the same disk as a state
// folder on this machine.

#include "BenchReceipt.h"
#include "print/PrintErrorFile.h"
#include "print/PrintErrorStore.h"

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

} // namespace
