// Speed of the print pipeline on a realistic receipt: layout + paint, ESC/POS encoding, and a
// plain pass over the page's bytes as the floor the encoder is measured against.

#include "BenchReceipt.h"
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <numeric>

namespace {

QString receiptScript() {
    return benchmarkReceiptScript();
}

// Counts the bytes instead of keeping them, like a fast printer connection.
class CountingSink final : public ByteSink {
public:
    [[nodiscard]] bool write(const char* data, qsizetype size) override {
        benchmark::DoNotOptimize(data);
        bytes += size;
        return true;
    }
    qint64 bytes = 0;
};

void BM_Layout(benchmark::State& state) {
    const QString script = receiptScript();
    PageCanvas canvas;
    for (auto _ : state)
        benchmark::DoNotOptimize(canvas.render(script, int(state.range(0)), 10000));
}

// Layout plus painting every row of the page.
void BM_Render(benchmark::State& state) {
    const QString script = receiptScript();
    PageCanvas canvas;
    for (auto _ : state) {
        benchmark::DoNotOptimize(canvas.render(script, int(state.range(0)), 10000));
        QImage page = canvas.pageImage();
        benchmark::DoNotOptimize(page.constBits());
    }
}

// The ESC/POS stream of an already painted page.
void BM_Encode(benchmark::State& state) {
    PageCanvas canvas;
    (void)canvas.render(receiptScript(), int(state.range(0)), 10000);
    const QImage page = canvas.pageImage();
    for (auto _ : state) {
        CountingSink sink;
        benchmark::DoNotOptimize(PrintImage(page, sink));
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(state.iterations() * page.sizeInBytes());
}

// One read of every byte of the painted page, a pixel word at a time: the floor for any
// encoder.
void BM_PlainPass(benchmark::State& state) {
    PageCanvas canvas;
    (void)canvas.render(receiptScript(), int(state.range(0)), 10000);
    const QImage page = canvas.pageImage();
    const auto* pixels = reinterpret_cast<const quint32*>(page.constBits());
    const qsizetype count = page.sizeInBytes() / 4;
    for (auto _ : state) {
        quint32 sum = std::accumulate(pixels, pixels + count, quint32(0));
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * page.sizeInBytes());
}

// What a network print costs: render, then the whole stream band by band.
void BM_RenderAndPrint(benchmark::State& state) {
    const QString script = receiptScript();
    PageCanvas canvas;
    for (auto _ : state) {
        benchmark::DoNotOptimize(canvas.render(script, int(state.range(0)), 10000));
        CountingSink sink;
        benchmark::DoNotOptimize(PrintImage(canvas, sink));
    }
}

// Scripts that once held the window for seconds: digits and characters that fall outside the
// canvas, or on one another, must cost next to nothing. Render plus painting the whole page.
QString digits(qsizetype count) {
    QString text(count, u'0');
    for (qsizetype i = 0; i < count; ++i)
        text[i] = QChar(char16_t(u'0' + (i * 7 + i / 10) % 10));
    return text;
}

QString hostileScript(int which) {
    switch (which) {
    case 0: // one barcode of 4,000,000 digits
        return QStringLiteral("D_TMA,0,10,%1,520,90|-1,9,100$").arg(digits(4'000'000));
    case 1: { // 2,000 barcodes of 6,000 digits
        const QString line = QStringLiteral("D_TMA,0,10,%1,520,90|-1,9,100$").arg(digits(6000));
        return line.repeated(2000);
    }
    default: // 5 million characters starting at x = -2^31
        return QStringLiteral("D_TEXT,-2147483648,0,%1|10,9,30$")
            .arg(QStringLiteral("价格12.50").repeated(5'000'000 / 7));
    }
}

void BM_HostileScript(benchmark::State& state) {
    const QString script = hostileScript(int(state.range(0)));
    PageCanvas canvas;
    for (auto _ : state) {
        benchmark::DoNotOptimize(canvas.render(script, 576, 10000));
        QImage page = canvas.pageImage();
        benchmark::DoNotOptimize(page.constBits());
    }
}

BENCHMARK(BM_Layout)->Arg(576)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Render)->Arg(576)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode)->Arg(576)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPass)->Arg(576)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderAndPrint)->Arg(576)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostileScript)
    ->ArgName("script")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
