#pragma once

#include <QString>

// Where the speech worker plays the samples it synthesises (mono, 16 bits). A device is opened
// on the worker and used only there; opens() may be asked from any thread.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;

    // Whether a device could be opened now, without keeping it; false with `error` when not.
    [[nodiscard]] virtual bool opens(QString* error) = 0;
    // Opens the device at `sampleRate`; false with `error` when it cannot be had.
    [[nodiscard]] virtual bool open(int sampleRate, QString* error) = 0;
    // Plays `count` samples, blocking while the device's buffer is full; false when the device
    // failed (it is then closed).
    [[nodiscard]] virtual bool write(const short* samples, int count) = 0;
    // Drops what the device still holds and closes it; nothing when it is not open.
    virtual void close() = 0;
};
