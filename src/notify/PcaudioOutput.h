#pragma once

#include "notify/SoundOutput.h"

struct audio_object;

// The sound output espeak-ng itself plays through: pcaudiolib, which takes PulseAudio, else
// ALSA.
class PcaudioOutput final : public SoundOutput {
public:
    PcaudioOutput() = default;
    ~PcaudioOutput() override;
    PcaudioOutput(const PcaudioOutput&) = delete;
    PcaudioOutput& operator=(const PcaudioOutput&) = delete;

    [[nodiscard]] bool opens(QString* error) override;
    [[nodiscard]] bool open(int sampleRate, QString* error) override;
    [[nodiscard]] bool write(const short* samples, int count) override;
    void close() override;

private:
    audio_object* m_device = nullptr;
};
