#pragma once

#include "base/BackgroundTask.h"
#include "notify/Voice.h"

#include <QLocale>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

// The speech engine: espeak-ng. The engine is bound at the first request: its data loaded and
// the sound output opened (through the same audio library espeak-ng plays with); a request that
// cannot bind it fails, and the next one tries again. Bound, each text is queued and spoken on a
// thread of its own, one after the other in the order queued, with espeak-ng's voice for the
// desktop's language, or the Mandarin voice (cmn) for a text that holds Chinese characters.
class EspeakVoice final : public Voice {
public:
    explicit EspeakVoice(QLocale desktop = QLocale::system());
    ~EspeakVoice() override;
    EspeakVoice(const EspeakVoice&) = delete;
    EspeakVoice& operator=(const EspeakVoice&) = delete;

    [[nodiscard]] bool speak(const QString& text, QString* error = nullptr) override;

    // The espeak-ng language `text` is spoken in: "cmn" when it holds a Chinese character or
    // the desktop's language is Chinese, else the desktop's locale name in lower case ("de-de"),
    // "en" for the C locale.
    [[nodiscard]] static QString voiceFor(const QString& text, const QLocale& desktop);

    // Synthesises `text` in `voice` into memory with espeak-ng's retrieval mode (no sound
    // output), at the engine's sample rate (mono, 16 bits); empty with `error` on failure.
    [[nodiscard]] static std::vector<short>
    synthesizeToMemory(const QString& text, const QString& voice, QString* error = nullptr);

private:
    struct Request {
        QString text;
        QString voice;
    };
    void speakQueued();

    QLocale m_desktop;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Request> m_queue;
    bool m_stopping = false;
    BackgroundTask m_speaker;
};
