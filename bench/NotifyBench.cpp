// How long a stop of speech takes while a text of a million characters is being read, on a sound
// output that plays in real time; and what one main-log line of five million characters costs.

#include "base/Clock.h"
#include "base/MainLog.h"
#include "notify/EspeakVoice.h"
#include "support/PacedSoundOutput.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

void BM_StopSpeakingAMillionCharacterText(benchmark::State& state) {
    auto* output = new PacedSoundOutput;
    EspeakVoice voice(QLocale(QLocale::Chinese, QLocale::China),
                      std::unique_ptr<SoundOutput>(output));
    const QString text = millionCharacterSpeech();
    for (auto _ : state) {
        const long before = output->written;
        if (!voice.speak(text)) {
            state.SkipWithError("espeak-ng cannot be had");
            return;
        }
        // Half a second into the speech.
        while (output->written < before + 11'025)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto start = SteadyClock::now();
        voice.stopSpeaking();
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
    }
}
BENCHMARK(BM_StopSpeakingAMillionCharacterText)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_MainLogLineOfFiveMillionCharacters(benchmark::State& state) {
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2019, 10, 26), QTime(8, 5, 9))};
    MainLog log(dir.path(), clock);
    const QString line(5'000'000, u'字');
    for (auto _ : state) {
        log.add(line);
        log.setText({});
    }
}
BENCHMARK(BM_MainLogLineOfFiveMillionCharacters)->Unit(benchmark::kMillisecond);

} // namespace
