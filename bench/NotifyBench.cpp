// How long a stop of speech takes while a text of a million characters is being read, on a sound
// output that plays in real time; and what one main-log line of five million characters costs.

#include "base/Clock.h"
#include "base/MainLog.h"
#include "notify/EspeakVoice.h"
#include "notify/SoundOutput.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Each write takes as long as its samples last, as a sound card with a full buffer does.
class PacedOutput final : public SoundOutput {
public:
    bool opens(QString* /*error*/) override { return true; }
    bool open(int sampleRate, QString* /*error*/) override {
        m_rate = sampleRate;
        return true;
    }
    bool write(const short* /*samples*/, int count) override {
        std::this_thread::sleep_for(std::chrono::microseconds(1'000'000LL * count / m_rate));
        written += count;
        return true;
    }
    void close() override {}

    std::atomic<long> written{0};

private:
    int m_rate = 22'050;
};

QString millionCharacters() {
    QString text;
    while (text.size() < 1'000'000)
        text += QStringLiteral("请到三号窗口取餐。");
    return text;
}

void BM_StopSpeakingAMillionCharacterText(benchmark::State& state) {
    auto* output = new PacedOutput;
    EspeakVoice voice(QLocale(QLocale::Chinese, QLocale::China),
                      std::unique_ptr<SoundOutput>(output));
    const QString text = millionCharacters();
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
