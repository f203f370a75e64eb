#pragma once

#include "notify/SoundOutput.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

// A sound card for the speech worker: each write takes as long as its samples last, as a full
// buffer makes it. `available` and `failing` make it refuse to open or fail while playing.
// Writes that come while it is closed (after a close, before the next open) are counted apart.
class PacedSoundOutput final : public SoundOutput {
public:
    bool opens(QString* error) override {
        if (!available && error)
            *error = QStringLiteral("no device");
        return available;
    }
    bool open(int sampleRate, QString* /*error*/) override {
        rate = sampleRate;
        ++opened;
        return available;
    }
    bool write(const short* /*samples*/, int count) override {
        if (opened.load() == closed.load())
            ++writesWhileClosed;
        std::this_thread::sleep_for(std::chrono::microseconds(1'000'000LL * count / rate));
        written += count;
        return !failing;
    }
    void close() override { ++closed; }

    std::atomic<bool> available{true};
    std::atomic<bool> failing{false};
    std::atomic<int> rate{22'050};
    std::atomic<int> opened{0};
    std::atomic<int> closed{0};
    std::atomic<long> written{0};
    std::atomic<int> writesWhileClosed{0};
};

// A text of a million characters: spoken, it lasts for hours.
inline QString millionCharacterSpeech() {
    QString text;
    while (text.size() < 1'000'000)
        text += QStringLiteral("请到三号窗口取餐。");
    return text;
}
