#pragma once

#include "notify/ChimePlayer.h"

#include <QObject>

#include <memory>

class QAudioOutput;
class QMediaPlayer;

// The chime through Qt Multimedia. The player is made once, by prepare() as soon as the event
// loop is free after the main window first shows, or else at the first request: making it
// starts the media back end, which held the first chime command for 50 to 400 ms.
class QtChimePlayer final : public ChimePlayer {
public:
    QtChimePlayer();
    ~QtChimePlayer() override;
    QtChimePlayer(const QtChimePlayer&) = delete;
    QtChimePlayer& operator=(const QtChimePlayer&) = delete;

    void play(const QString& path) override;
    void prepare() override;

private:
    void makePlayer();

    QObject m_context; // ends a prepare() still pending when the player goes
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
};
