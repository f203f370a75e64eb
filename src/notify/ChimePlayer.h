#pragma once

#include <QString>

// Plays a WAVE file in the background.
class ChimePlayer {
public:
    virtual ~ChimePlayer() = default;

    // Opens `path` anew and starts playing it, cutting off a sound that still plays; returns at
    // once. Errors of the playback itself are not reported.
    virtual void play(const QString& path) = 0;
};
