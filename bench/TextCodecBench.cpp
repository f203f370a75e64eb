// What one GBK conversion of a short text costs when the program takes turns between the two
// directions, as a command 15 does (text to GBK for its capacities, GBK back to text).

#include "base/TextCodec.h"

#include <benchmark/benchmark.h>

namespace {

void BM_GbkBothWaysOnAShortText(benchmark::State& state) {
    const QString text = QStringLiteral("确认收货: 订单 20191026-0815 已送达");
    for (auto _ : state) {
        const QByteArray gbk = Text::unicodeToAnsi(text);
        benchmark::DoNotOptimize(Text::ansiToUnicode(gbk));
    }
}
BENCHMARK(BM_GbkBothWaysOnAShortText)->Unit(benchmark::kMicrosecond);

} // namespace
