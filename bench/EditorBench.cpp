// The print-data editor on long scripts: the rebuild of the previews and the result (the logic
// alone and in the window, where only the controls in view get widgets), a keystroke in Memo1
// (the insertion alone, and as the operator sees it: from the key to the repainted text), and
// loading a script file into the window. Scripts are the benchmark receipt's lines repeated to
// 1,000, 10,000 and 100,000 lines. The peak resident memory of the process is reported as a
// counter ("maxrss_MB").

#include "editor/gui/EditPrintDataForm.h"
#include "editor/PrintDataEditor.h"
#include "editor/ScriptFile.h"
#include "EditorTyping.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

using EditorTyping::scriptOf;

void reportMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["maxrss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_Rebuild(benchmark::State& state) {
    const QStringList lines = scriptOf(int(state.range(0)));
    PrintDataEditor editor;
    for (auto _ : state) {
        ScriptRebuild rebuild = editor.ExecAllOrder(lines);
        benchmark::DoNotOptimize(rebuild);
    }
    reportMemory(state);
}
BENCHMARK(BM_Rebuild)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A form with a script of `count` lines loaded from a file.
struct LoadedForm {
    explicit LoadedForm(int count)
        : path(dir.filePath(QStringLiteral("script.txt"))) {
        EditorTyping::writeScript(path, count);
        form.setMessageFn([](const QString& text) { qFatal("%s", qPrintable(text)); });
        form.resize(1000, 700);
        form.show();
    }
    QTemporaryDir dir;
    QString path;
    TEditPrintDataForm form;
};

void BM_WindowLoad(benchmark::State& state) {
    LoadedForm loaded(int(state.range(0)));
    for (auto _ : state) {
        loaded.form.loadFile(loaded.path);
        QCoreApplication::processEvents();
    }
    reportMemory(state);
}
BENCHMARK(BM_WindowLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A 50 MB file and /dev/zero in "调入": refused after a bounded read, the script kept.
void BM_WindowLoadRefused(benchmark::State& state) {
    LoadedForm loaded(1000);
    QString path = QStringLiteral("/dev/zero");
    if (state.range(0) > 0) {
        path = loaded.dir.filePath(QStringLiteral("big.txt"));
        QFile big(path);
        if (!big.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        const QByteArray line = scriptOf(1).first().toUtf8() + "\r\n";
        QByteArray chunk;
        while (chunk.size() < (1 << 20))
            chunk += line;
        for (qint64 written = 0; written < state.range(0); written += chunk.size())
            big.write(chunk);
    }
    int refusals = 0;
    loaded.form.setMessageFn([&](const QString&) { ++refusals; });
    for (auto _ : state)
        loaded.form.loadFile(path);
    if (refusals != int(state.iterations()))
        state.SkipWithError("the file was not refused");
    reportMemory(state);
}
BENCHMARK(BM_WindowLoadRefused)->Arg(0)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

void BM_WindowKeystroke(benchmark::State& state) {
    LoadedForm loaded(int(state.range(0)));
    loaded.form.loadFile(loaded.path);
    auto* memo = loaded.form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    QTextCursor cursor(memo->document()->findBlockByNumber(5));
    cursor.movePosition(QTextCursor::EndOfBlock);
    for (auto _ : state) {
        cursor.insertText(QStringLiteral("x"));
        QCoreApplication::processEvents();
    }
    loaded.form.flushRebuild();
    reportMemory(state);
}
BENCHMARK(BM_WindowKeystroke)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The rebuild once typing pauses.
void BM_WindowRebuildAfterPause(benchmark::State& state) {
    LoadedForm loaded(int(state.range(0)));
    loaded.form.loadFile(loaded.path);
    for (auto _ : state) {
        loaded.form.ExecAllOrder();
        QCoreApplication::processEvents();
    }
    reportMemory(state);
}
BENCHMARK(BM_WindowRebuildAfterPause)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// A key typed into Memo1 as the operator types: `pause_ms` after the key before it, with the
// edit tab (0) or the result tab (1) in view, timed from the key to the repainted text.
void BM_WindowKeyToScreen(benchmark::State& state) {
    LoadedForm loaded(int(state.range(0)));
    QPlainTextEdit& memo = EditorTyping::loadAtTab(loaded.form, loaded.path, int(state.range(1)));
    EditorTyping::PacedTyping typing(memo, int(state.range(2)));
    std::vector<double> latencies;
    for (auto _ : state) {
        latencies.push_back(typing.typeNextKey());
        state.SetIterationTime(latencies.back() / 1000);
    }
    loaded.form.flushRebuild();
    state.counters["median_ms"] = EditorTyping::percentile(latencies, 0.5);
    state.counters["max_ms"] = EditorTyping::percentile(latencies, 1);
    reportMemory(state);
}
BENCHMARK(BM_WindowKeyToScreen)
    ->ArgNames({"lines", "tab", "pause_ms"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}, {100, 300, 500, 700, 1000}})
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

// A close (SIGTERM, say) `close_ms` after a key, with the edit tab (0) or the result tab (1) in
// view: 250 ms comes before the rebuild the key starts (the cost of closing a window of that
// script), 350 ms 50 ms into it. The time runs from the close's moment to the window being
// gone; a window busy at that moment closes only once it is free.
void BM_WindowCloseDuringRebuild(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("script.txt"));
    EditorTyping::writeScript(path, int(state.range(0)));
    for (auto _ : state) {
        auto form = std::make_unique<TEditPrintDataForm>();
        form->resize(1000, 700);
        form->show();
        QPlainTextEdit& memo = EditorTyping::loadAtTab(*form, path, int(state.range(1)));
        memo.setFocus();
        QElapsedTimer clock;
        clock.start();
        EditorTyping::typeKey(memo);
        const qint64 due = state.range(2) * 1'000'000;
        while (clock.nsecsElapsed() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        form.reset();
        state.SetIterationTime(double(clock.nsecsElapsed() - due) / 1e9);
    }
    reportMemory(state);
}
BENCHMARK(BM_WindowCloseDuringRebuild)
    ->ArgNames({"lines", "tab", "close_ms"})
    ->ArgsProduct({{100000},
                   {0, 1},
                   {TEditPrintDataForm::kRebuildDelayMs - 50,
                    TEditPrintDataForm::kRebuildDelayMs + 50}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
