/*
 * Turns queued texts into sound with espeak-ng. A request loads the engine and tests the output if
 * needed, then leaves its text and voice in a queue guarded by m_mutex; a speaker thread takes the
 * texts one at a time, synthesises each and writes the samples from inside the synthesis callback.
 * The engine is shared by the whole process under engineMutex, which is held for a full text,
 * whereas m_mutex is held only briefly. Stopping raises flags that the thread reads while waiting
 * and between pieces.
 */
#include "notify/EspeakVoice.h"

#include "base/SystemError.h"

#include "notify/PcaudioOutput.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <functional>

namespace {

// Takes the samples of the text being synthesised; false ends the text.
using SampleSink = std::function<bool(const short* samples, int count)>;

// espeak-ng keeps one engine per process; every call into it holds this lock.
std::mutex engineMutex;
// Atomic because loadEngineLocked also reads it without the lock. Once true it stays true for the
// life of the process.
std::atomic<bool> engineLoaded{false};
const SampleSink* sampleSink = nullptr; // under engineMutex, while a text is synthesised

QString statusText(espeak_ng_STATUS status) {
    char buffer[512] = {};
    espeak_ng_GetStatusCodeMessage(status, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// espeak-ng's synthesis callback: a piece of samples (none at the end of a text); 1 stops.
int takeSamples(short* wave, int count, espeak_EVENT* /*events*/) {
    if (!sampleSink)
        return 1;
    // A sink answers true to go on, while espeak-ng expects 0 for that, hence the inversion. A
    // null wave is passed on with count 0, so no sink reads through it.
    return (*sampleSink)(wave, wave ? count : 0) ? 0 : 1;
}

// Under engineMutex: loads the voice data and sets up synthesis into memory, once.
bool loadEngine(QString* error) {
    if (engineLoaded)
        return true;
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    // Cleared before the status is looked at, because a failed initialisation can leave an
    // allocated context behind.
    espeak_ng_ClearErrorContext(&context);
    if (status == ENS_OK)
        status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS,
                                            EspeakVoice::kPieceMilliseconds, nullptr);
    if (status != ENS_OK) {
        if (error)
            *error = QStringLiteral("espeak-ng: ") +
                     SystemError::beside(QStringLiteral("语音引擎无法启动"), statusText(status));
        return false;
    }
    espeak_SetSynthCallback(takeSamples);
    // Set last: a failed start leaves it false, so the next call tries again, and whoever reads
    // true finds the callback in place.
    engineLoaded = true;
    return true;
}

bool loadEngineLocked(QString* error) {
    // Looked at before locking because speakOne holds the lock for a whole text; a new request
    // would otherwise wait until the current text has ended.
    if (engineLoaded)
        return true;
    std::lock_guard engine(engineMutex);
    return loadEngine(error);
}

// Under engineMutex.
void selectVoice(const QString& language) {
    const QByteArray name = language.toUtf8();
    espeak_VOICE wanted{};
    // The struct only points at the bytes of `name`, which must stay alive through the call below.
    wanted.languages = name.constData();
    if (espeak_SetVoiceByProperties(&wanted) != EE_OK)
        espeak_SetVoiceByName("en");
}

// Under engineMutex: synthesises `text` in `voice`, handing each piece to `sink`.
espeak_ng_STATUS synthesize(const QString& text, const QString& voice, const SampleSink& sink) {
    selectVoice(voice);
    const QByteArray utf8 = text.toUtf8();
    // The pointer refers to the caller's sink and is valid only during this call. That is enough
    // because synchronous mode runs the callback before espeak_ng_Synthesize returns; it is
    // cleared again afterwards.
    sampleSink = &sink;
    // The size includes the terminating null that QByteArray keeps after its data.
    const espeak_ng_STATUS status =
        espeak_ng_Synthesize(utf8.constData(), static_cast<size_t>(utf8.size()) + 1, 0,
                             POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    sampleSink = nullptr;
    return status;
}

// Tests whole code points, since QString stores characters above U+FFFF as two units. U+20000, for
// example, is D840 DC00 in UTF-16, and neither half lies in the ranges below.
bool holdsChinese(const QString& text) {
    for (const char32_t c : text.toUcs4())
        if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
            (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F))
            return true;
    return false;
}

} // namespace

EspeakVoice::EspeakVoice(QLocale desktop, std::unique_ptr<SoundOutput> output)
    : m_desktop(std::move(desktop))
    , m_output(output ? std::move(output) : std::make_unique<PcaudioOutput>()) {}

EspeakVoice::~EspeakVoice() {
    // The speaker's loop ignores the task's Control and ends only through m_stopping, so it has to
    // be stopped this way while the members it uses still exist.
    stopSpeaking();
}

QString EspeakVoice::voiceFor(const QString& text, const QLocale& desktop) {
    if (holdsChinese(text) || desktop.language() == QLocale::Chinese)
        return QStringLiteral("cmn");
    // The C locale's name is "C", which would otherwise become the language "c".
    if (desktop.language() == QLocale::C)
        return QStringLiteral("en");
    return desktop.name().toLower().replace(u'_', u'-');
}

// True means the text was queued, not that it was heard: a device that fails later is not reported
// for this text.
bool EspeakVoice::speak(const QString& text, QString* error) {
    if (!m_bound) {
        if (!loadEngineLocked(error) || !m_output->opens(error))
            return false;
        m_bound = true;
    }
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({text, voiceFor(text, m_desktop)});
    }
    m_wake.notify_one();
    // The thread is started by the first request, and again by the first one after stopSpeaking.
    if (!m_speaker.isRunning())
        (void)m_speaker.start(QStringLiteral("EspeakVoice"),
                              [this](const BackgroundTask::Control&) { speakQueued(); });
    return true;
}

void EspeakVoice::stopSpeaking() {
    {
        std::lock_guard lock(m_mutex);
        // Changed under the lock the waiting thread uses for its condition; otherwise the wake-up
        // could fall between its test and its sleep and be lost.
        m_stopping = true;
        m_queue.clear();
    }
    m_abort = true; // the text being spoken ends at its next piece
    m_wake.notify_all();
    m_speaker.stop();
    std::lock_guard lock(m_mutex);
    // Lowered only after m_speaker.stop(), since the loop must see the flags to end. Without this
    // reset a later speak would start a thread that leaves at once.
    m_stopping = false;
    m_abort = false;
}

void EspeakVoice::speakQueued() {
    bool open = false;
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                break;
            request = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // The device stays open from one text to the next: starting one takes a while.
        if (!open)
            open = m_output->open(espeak_ng_GetSampleRate(), nullptr);
        // A sound output that went away unbinds the engine: the next request asks again.
        if (!open || !speakOne(request)) {
            // The text that failed is not queued again. A text still waiting makes this loop try
            // to open the device once more, while the next speak repeats the tests and can report
            // an error to its caller.
            open = false;
            m_bound = false;
        }
    }
    m_output->close();
}

bool EspeakVoice::speakOne(const Request& request) {
    bool failed = false;
    // An abort and a failed write both end the text, but only the write sets `failed`, so a stop
    // is not mistaken for a lost device.
    const SampleSink play = [this, &failed](const short* samples, int count) {
        if (m_abort)
            return false;
        if (count > 0 && !m_output->write(samples, count)) {
            failed = true;
            return false;
        }
        // Asked again after the write, because a stop may have come while the piece was being
        // written.
        return !m_abort;
    };
    std::lock_guard engine(engineMutex);
    (void)synthesize(request.text, request.voice, play);
    return !failed;
}

std::vector<short> EspeakVoice::synthesizeToMemory(const QString& text, const QString& voice,
                                                   QString* error) {
    // Waits for a text being spoken, as both use the same engine.
    std::lock_guard engine(engineMutex);
    std::vector<short> samples;
    if (!loadEngine(error))
        return samples;
    const SampleSink collect = [&samples](const short* wave, int count) {
        samples.insert(samples.end(), wave, wave + count);
        return true;
    };
    const espeak_ng_STATUS status = synthesize(text, voice, collect);
    if (status != ENS_OK) {
        // Pieces collected before the failure are dropped, so the caller gets either the whole
        // text or nothing.
        samples.clear();
        if (error)
            *error = QStringLiteral("espeak-ng: ") +
                     SystemError::beside(QStringLiteral("语音合成失败"), statusText(status));
    }
    return samples;
}
