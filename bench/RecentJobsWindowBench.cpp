// The recent receipts with the 200 jobs they keep, of benchmark receipts and of receipts of
// about 50 KB: the time the window takes to open (built, shown, painted), to show the selected
// job's page, and the time the window's thread spends when one more printed job joins the full
// list (kept to its limits and handed to the worker). On the offscreen platform.

#include "base/Clock.h"
#include "BenchReceipt.h"
#include "print/gui/RecentJobsWindow.h"
#include "print/RecentJobs.h"

#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QString receipt(bool large) {
    QString script = benchmarkReceiptScript();
    const QString line = script;
    while (large && script.toUtf8().size() < 50 * 1024)
        script += line;
    return PrintErrorList::makeEntry(QStringLiteral("192.168.1.50"), script, 9100, 576);
}

struct Full {
    explicit Full(bool large) {
        const QString entry = receipt(large);
        for (int i = 0; i < 200; ++i)
            jobs.add(entry);
        (void)jobs.flush();
    }
    QTemporaryDir dir;
    SystemClock clock;
    RecentJobs jobs{dir.path() + u'/', clock};
};

const RecentJobsWindow::PrintAgainFn kNoPrinter = [](const QString&) { return false; };

// state.range(0): 0 for benchmark receipts, 1 for receipts of 50 KB.
void BM_OpenTheWindow(benchmark::State& state) {
    Full full(state.range(0) == 1);
    for (auto _ : state) {
        RecentJobsWindow window(full.jobs, kNoPrinter);
        window.show();
        window.repaint();
        QApplication::processEvents();
        window.hide();
    }
}
BENCHMARK(BM_OpenTheWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SelectAJob(benchmark::State& state) {
    Full full(state.range(0) == 1);
    RecentJobsWindow window(full.jobs, kNoPrinter);
    window.show();
    QApplication::processEvents();
    int row = 0;
    for (auto _ : state) {
        window.list().setCurrentRow(row++ % 200, QItemSelectionModel::ClearAndSelect);
        window.repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_SelectAJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A job printed while the list holds 200, the window closed.
void BM_AddToTheFullList(benchmark::State& state) {
    Full full(state.range(0) == 1);
    const QString entry = receipt(state.range(0) == 1);
    for (auto _ : state)
        full.jobs.add(entry);
    (void)full.jobs.flush();
}
BENCHMARK(BM_AddToTheFullList)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
