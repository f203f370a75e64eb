#include "notify/gui/QtChimePlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

QtChimePlayer::QtChimePlayer() = default;

QtChimePlayer::~QtChimePlayer() {
    if (m_player)
        m_player->stop();
}

void QtChimePlayer::play(const QString& path) {
    if (!m_player) {
        m_output = std::make_unique<QAudioOutput>();
        m_player = std::make_unique<QMediaPlayer>();
        m_player->setAudioOutput(m_output.get());
    }
    // Each request opens the file anew and cuts off a chime that still plays.
    m_player->stop();
    m_player->setSource(QUrl());
    m_player->setSource(QUrl::fromLocalFile(path));
    m_player->play();
}
