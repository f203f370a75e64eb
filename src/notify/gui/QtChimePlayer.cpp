#include "notify/gui/QtChimePlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

namespace {

// With no sound server answering (a machine without one, or before the desktop's has
// started), GStreamer goes on to JACK's sink, and JACK's client library then waits without end
// on a lock in /dev/shm that a process killed inside it left behind: every later start of the
// agent froze there. A counter computer plays through PulseAudio, PipeWire or ALSA, so the JACK
// elements are ranked out before GStreamer starts; a rank the user set for them stands.
void keepJackOut() {
    QByteArray ranks = qgetenv("GST_PLUGIN_FEATURE_RANK");
    if (ranks.contains("jackaudiosink"))
        return;
    if (!ranks.isEmpty())
        ranks += ',';
    ranks += "jackaudiosink:NONE,jackaudiosrc:NONE";
    qputenv("GST_PLUGIN_FEATURE_RANK", ranks);
}

} // namespace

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
    keepJackOut();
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
