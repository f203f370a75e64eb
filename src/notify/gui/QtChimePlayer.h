#pragma once

#include "notify/ChimePlayer.h"

#include <memory>

class QAudioOutput;
class QMediaPlayer;

// The chime through Qt Multimedia. The player is made at the first request, so that a program
// that never rings does not load a media back end.
class QtChimePlayer final : public ChimePlayer {
public:
    QtChimePlayer();
    ~QtChimePlayer() override;
    QtChimePlayer(const QtChimePlayer&) = delete;
    QtChimePlayer& operator=(const QtChimePlayer&) = delete;

    void play(const QString& path) override;

private:
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
};
