#include "notify/gui/QtChimePlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

QtChimePlayer::QtChimePlayer() = default;

QtChimePlayer::~QtChimePlayer() {
    if (m_player)
        m_player->stop();
}

void QtChimePlayer::prepare() {
    // After the events already waiting (the window's first painting among them).
    QTimer::singleShot(0, &m_context, [this] { makePlayer(); });
}

void QtChimePlayer::makePlayer() {
    if (m_player)
        return;
    m_output = std::make_unique<QAudioOutput>();
    m_player = std::make_unique<QMediaPlayer>();
    m_player->setAudioOutput(m_output.get());
}

void QtChimePlayer::play(const QString& path) {
    makePlayer();
    // Each request opens the file anew and cuts off a chime that still plays.
    m_player->stop();
    m_player->setSource(QUrl());
    m_player->setSource(QUrl::fromLocalFile(path));
    m_player->play();
}
