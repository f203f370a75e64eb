#include "notify/EspeakVoice.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <pcaudiolib/audio.h>

#include <atomic>

namespace {

// espeak-ng keeps one engine per process; every call into it holds this lock.
std::mutex engineMutex;
bool dataLoaded = false;
enum class Output { None, Speaker, Memory };
Output output = Output::None;
std::atomic<bool> speakerBound{false};
std::vector<short>* memorySink = nullptr;
// Set while a voice goes away: the sentence being spoken ends early.
std::atomic<bool> abortSpeech{false};

QString statusText(espeak_ng_STATUS status) {
    char buffer[512] = {};
    espeak_ng_GetStatusCodeMessage(status, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

int collectSamples(short* wave, int count, espeak_EVENT* /*events*/) {
    if (memorySink && wave && count > 0)
        memorySink->insert(memorySink->end(), wave, wave + count);
    return abortSpeech.load() ? 1 : 0;
}

// Under engineMutex.
bool loadData(QString* error) {
    if (dataLoaded)
        return true;
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    const espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    espeak_ng_ClearErrorContext(&context);
    if (status != ENS_OK) {
        if (error)
            *error = QStringLiteral("espeak-ng: ") + statusText(status);
        return false;
    }
    espeak_SetSynthCallback(collectSamples);
    dataLoaded = true;
    return true;
}

// Whether a sound output can be opened, asked as espeak-ng's own output asks it.
bool soundOutputOpens(QString* error) {
    audio_object* device = create_audio_device_object(nullptr, "zebprinter", "Text-to-Speech");
    if (!device) {
        if (error)
            *error = QStringLiteral("espeak-ng: no sound output");
        return false;
    }
    const int code = audio_object_open(device, AUDIO_OBJECT_FORMAT_S16LE, 22'050, 1);
    if (code != 0 && error)
        *error = QStringLiteral("espeak-ng: the sound output cannot be opened: ") +
                 QString::fromUtf8(audio_object_strerror(device, code));
    if (code == 0)
        audio_object_close(device);
    audio_object_destroy(device);
    return code == 0;
}

// Under engineMutex.
bool useOutput(Output wanted, QString* error) {
    if (output == wanted)
        return true;
    const auto mode = static_cast<espeak_ng_OUTPUT_MODE>(
        wanted == Output::Speaker ? ENOUTPUT_MODE_SYNCHRONOUS | ENOUTPUT_MODE_SPEAK_AUDIO
                                  : ENOUTPUT_MODE_SYNCHRONOUS);
    const espeak_ng_STATUS status = espeak_ng_InitializeOutput(mode, 0, nullptr);
    if (status != ENS_OK) {
        output = Output::None;
        if (error)
            *error = QStringLiteral("espeak-ng: ") + statusText(status);
        return false;
    }
    output = wanted;
    return true;
}

// Under engineMutex.
void selectVoice(const QString& language) {
    const QByteArray name = language.toUtf8();
    espeak_VOICE wanted{};
    wanted.languages = name.constData();
    if (espeak_SetVoiceByProperties(&wanted) != EE_OK)
        espeak_SetVoiceByName("en");
}

// Under engineMutex.
espeak_ng_STATUS synthesize(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return espeak_ng_Synthesize(utf8.constData(), static_cast<size_t>(utf8.size()) + 1, 0,
                                POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
}

bool holdsChinese(const QString& text) {
    for (const char32_t c : text.toUcs4())
        if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
            (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F))
            return true;
    return false;
}

} // namespace

EspeakVoice::EspeakVoice(QLocale desktop)
    : m_desktop(std::move(desktop)) {}

EspeakVoice::~EspeakVoice() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    abortSpeech = true;
    m_speaker.stop();
    abortSpeech = false;
}

QString EspeakVoice::voiceFor(const QString& text, const QLocale& desktop) {
    if (holdsChinese(text) || desktop.language() == QLocale::Chinese)
        return QStringLiteral("cmn");
    if (desktop.language() == QLocale::C)
        return QStringLiteral("en");
    return desktop.name().toLower().replace(u'_', u'-');
}

bool EspeakVoice::speak(const QString& text, QString* error) {
    if (!speakerBound.load()) {
        std::lock_guard engine(engineMutex);
        if (!loadData(error) || !soundOutputOpens(error) || !useOutput(Output::Speaker, error))
            return false;
        speakerBound = true;
    }
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({text, voiceFor(text, m_desktop)});
    }
    m_wake.notify_one();
    if (!m_speaker.isRunning())
        (void)m_speaker.start(QStringLiteral("EspeakVoice"),
                              [this](const BackgroundTask::Control&) { speakQueued(); });
    return true;
}

void EspeakVoice::speakQueued() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            request = std::move(m_queue.front());
            m_queue.pop_front();
        }
        std::lock_guard engine(engineMutex);
        QString error;
        if (!useOutput(Output::Speaker, &error)) {
            speakerBound = false;
            continue;
        }
        selectVoice(request.voice);
        // A sound output that went away unbinds the engine: the next request asks again.
        if (synthesize(request.text) == ENS_AUDIO_ERROR)
            speakerBound = false;
    }
}

std::vector<short> EspeakVoice::synthesizeToMemory(const QString& text, const QString& voice,
                                                   QString* error) {
    std::lock_guard engine(engineMutex);
    std::vector<short> samples;
    if (!loadData(error) || !useOutput(Output::Memory, error))
        return samples;
    speakerBound = false; // the speaker must be set up again before it speaks
    selectVoice(voice);
    memorySink = &samples;
    const espeak_ng_STATUS status = synthesize(text);
    memorySink = nullptr;
    if (status != ENS_OK) {
        samples.clear();
        if (error)
            *error = QStringLiteral("espeak-ng: ") + statusText(status);
    }
    return samples;
}
