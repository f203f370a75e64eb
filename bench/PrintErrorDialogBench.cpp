// The print-error list window ("打印错误列表") with many kept jobs: the time it takes to open
// (built, shown and painted) and the time the window's thread stands still while one more failed
// job joins the open list (added and painted), with 1000 benchmark receipts and with 1000
// receipts of about 50 KB (the 50 MB the list may hold). On the offscreen platform.

#include "BenchReceipt.h"
#include "print/gui/PrintErrorDialog.h"
#include "print/PrintErrorList.h"

#include <QApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

QString receipt(bool large) {
    QString script = benchmarkReceiptScript();
    if (!large)
        return script;
    const QString line = script;
    while (script.toUtf8().size() < 50 * 1024)
        script += line;
    return script;
}

void fill(PrintErrorList& list, bool large, int count) {
    const QString entry =
        PrintErrorList::makeEntry(QStringLiteral("192.168.1.50"), receipt(large), 9100, 576);
    QList<PrintErrorRecord> records;
    for (int i = 0; i < count; ++i) {
        PrintErrorRecord record = PrintErrorRecord::make(entry, QDateTime::currentDateTimeUtc());
        record.cause = QStringLiteral("192.168.1.50:9100: Connection refused");
        records.append(record);
    }
    list.restore(records);
}

const PrintErrorList::PrintFn kNoPrinter = [](const QString&, const QString&, int, int, int) {
    return false;
};

// state.range(0): 0 for benchmark receipts, 1 for receipts of 50 KB.
void BM_OpenTheList(benchmark::State& state) {
    PrintErrorList list;
    fill(list, state.range(0) == 1, 1000);
    for (auto _ : state) {
        TForm4 window(list, kNoPrinter);
        window.show();
        window.repaint();
        QApplication::processEvents();
        window.hide();
    }
}
BENCHMARK(BM_OpenTheList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One more failure while the list is open; max_ms is the longest stall of the window's thread.
void BM_NewFailureWhileOpen(benchmark::State& state) {
    PrintErrorList list;
    const bool large = state.range(0) == 1;
    fill(list, large, 1000);
    TForm4 window(list, kNoPrinter);
    window.show();
    QApplication::processEvents();
    const QString entry =
        PrintErrorList::makeEntry(QStringLiteral("192.168.1.50"), receipt(large), 9100, 576);
    std::vector<double> stalls;
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        list.add(entry);
        window.repaint();
        QApplication::processEvents();
        stalls.push_back(
            std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
        state.PauseTiming();
        list.removeAt(0); // the list stays at 1000, as at its limit
        QApplication::processEvents();
        state.ResumeTiming();
    }
    std::sort(stalls.begin(), stalls.end());
    state.counters["median_ms"] = stalls[stalls.size() / 2];
    state.counters["max_ms"] = stalls.back();
}
BENCHMARK(BM_NewFailureWhileOpen)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
