#pragma once

#include <QString>

// The speech engine as the notify module sees it.
class Voice {
public:
    virtual ~Voice() = default;

    // Queues `text` to be spoken after the texts queued before it and returns at once. False,
    // with `error` when given, when the engine cannot be had for playback (no speech engine or
    // no sound output); the text is then not spoken, and the next call tries again.
    [[nodiscard]] virtual bool speak(const QString& text, QString* error = nullptr) = 0;
    // Ends the text being spoken within a fraction of a second and drops the queued ones;
    // returns when the speech has stopped. Later texts are spoken again.
    virtual void stopSpeaking() = 0;
};
