#pragma once

#include <QString>

// Plays a WAVE file in the background.
class ChimePlayer {
public:
    virtual ~ChimePlayer() = default;

    // Opens `path` anew and starts playing it, cutting off a sound that still plays; returns at
    // once. Errors of the playback itself are not reported.
    virtual void play(const QString& path) = 0;
    // Makes ready what playing needs, soon and once, so that the first request does not wait
    // for it (a media back end takes from tens to hundreds of milliseconds to start).
    virtual void prepare() {}
};
