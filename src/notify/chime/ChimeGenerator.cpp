// Writes the agent's built-in chime "DINGDONG" (run by the build; the WAVE file becomes a
// resource): two struck bell tones, a high "ding" and a lower "dong", each with a few soft
// overtones and an exponential decay, in a RIFF WAVE of PCM, 2 channels, 11,025 Hz, 16 bits and
// exactly 50,000 bytes of sample data.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr int kRate = 11'025;
constexpr int kChannels = 2;
constexpr int kBits = 16;
constexpr std::uint32_t kDataBytes = 50'000;
constexpr int kFrames = kDataBytes / (kChannels * kBits / 8); // 12,500 frames, about 1.13 s

struct Strike {
    double start;     // seconds
    double frequency; // fundamental, Hz
    double gain;
};

// E5 then C5: the familiar door-chime interval of a major third.
constexpr std::array<Strike, 2> kStrikes{{{0.0, 659.25, 0.55}, {0.42, 523.25, 0.60}}};
// Overtones of a small bell (ratio to the fundamental, relative level).
constexpr std::array<std::array<double, 2>, 3> kPartials{{{1.0, 1.0}, {2.0, 0.28}, {3.0, 0.08}}};

double sampleAt(double t) {
    constexpr double twoPi = 6.283185307179586;
    double value = 0;
    for (const Strike& strike : kStrikes) {
        const double local = t - strike.start;
        if (local < 0)
            continue;
        const double attack = std::min(1.0, local / 0.004); // no click at the strike
        for (const auto& [ratio, level] : kPartials) {
            // Higher partials die away sooner, as on a real bell.
            const double decay = std::exp(-local * (3.2 + 2.5 * (ratio - 1.0)));
            value += strike.gain * level * attack * decay *
                     std::sin(twoPi * strike.frequency * ratio * local);
        }
    }
    // Fade the last 40 ms to silence so the file ends without a click.
    const double end = static_cast<double>(kFrames) / kRate;
    if (t > end - 0.04)
        value *= std::max(0.0, (end - t) / 0.04);
    return value;
}

void put16(std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

void putTag(std::vector<unsigned char>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.wav\n", argv[0]);
        return 2;
    }
    std::vector<unsigned char> wav;
    putTag(wav, "RIFF");
    put32(wav, 36 + kDataBytes);
    putTag(wav, "WAVE");
    putTag(wav, "fmt ");
    put32(wav, 16);
    put16(wav, 1); // PCM
    put16(wav, kChannels);
    put32(wav, kRate);
    put32(wav, kRate * kChannels * kBits / 8);
    put16(wav, kChannels * kBits / 8);
    put16(wav, kBits);
    putTag(wav, "data");
    put32(wav, kDataBytes);
    for (int i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const auto value = static_cast<std::int16_t>(std::lround(sampleAt(t) * 32767 * 0.8));
        // A touch of width: the right channel lags the left by one sample.
        const double tRight = static_cast<double>(std::max(0, i - 1)) / kRate;
        const auto right = static_cast<std::int16_t>(std::lround(sampleAt(tRight) * 32767 * 0.8));
        put16(wav, static_cast<std::uint16_t>(value));
        put16(wav, static_cast<std::uint16_t>(right));
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", argv[1]);
        return 1;
    }
    return 0;
}
