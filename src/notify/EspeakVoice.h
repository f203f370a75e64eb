#pragma once

#include "base/BackgroundTask.h"
#include "notify/SoundOutput.h"
#include "notify/Voice.h"

#include <QLocale>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// The speech engine: espeak-ng. The engine is bound at the first request: its data loaded and
// the sound output found to open; a request that cannot bind it fails, and the next one tries
// again. Bound, each text is queued and spoken on a thread of its own, one after the other in
// the order queued, with espeak-ng's voice for the desktop's language, or the Mandarin voice
// (cmn) for a text that holds Chinese characters.
//
// espeak-ng synthesises into memory, piece by piece, and the thread plays each piece itself: so
// a stop is seen between two pieces, where espeak-ng's own sound output would speak the whole
// text before it looked.
class EspeakVoice final : public Voice {
public:
    // The buffer asked of espeak-ng; with its own margin a piece lasts about 50 ms.
    static constexpr int kPieceMilliseconds = 20;

    // `output` plays the speech; pcaudiolib (espeak-ng's own sound output) when null.
    explicit EspeakVoice(QLocale desktop = QLocale::system(),
                         std::unique_ptr<SoundOutput> output = nullptr);
    ~EspeakVoice() override;
    EspeakVoice(const EspeakVoice&) = delete;
    EspeakVoice& operator=(const EspeakVoice&) = delete;

    [[nodiscard]] bool speak(const QString& text, QString* error = nullptr) override;
    void stopSpeaking() override;

    // The espeak-ng language `text` is spoken in: "cmn" when it holds a Chinese character or
    // the desktop's language is Chinese, else the desktop's locale name in lower case ("de-de"),
    // "en" for the C locale.
    [[nodiscard]] static QString voiceFor(const QString& text, const QLocale& desktop);

    // Synthesises `text` in `voice` into memory (no sound output), at the engine's sample rate
    // (mono, 16 bits); empty with `error` on failure.
    [[nodiscard]] static std::vector<short>
    synthesizeToMemory(const QString& text, const QString& voice, QString* error = nullptr);

private:
    struct Request {
        QString text;
        QString voice;
    };
    void speakQueued();
    // Speaks one text on the opened output; false when the output failed.
    bool speakOne(const Request& request);

    QLocale m_desktop;
    std::unique_ptr<SoundOutput> m_output;
    std::atomic<bool> m_bound{false};
    std::atomic<bool> m_abort{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Request> m_queue;
    bool m_stopping = false;
    BackgroundTask m_speaker;
};
