#include "notify/PcaudioOutput.h"

#include <pcaudiolib/audio.h>

namespace {

audio_object* createDevice() {
    return create_audio_device_object(nullptr, "zebprinter", "Text-to-Speech");
}

// Opens `device`; false with `error` set when it cannot be opened.
bool openDevice(audio_object* device, int sampleRate, QString* error) {
    if (!device) {
        if (error)
            *error = QStringLiteral("espeak-ng: no sound output");
        return false;
    }
    const int code = audio_object_open(device, AUDIO_OBJECT_FORMAT_S16LE, sampleRate, 1);
    if (code != 0 && error)
        *error = QStringLiteral("espeak-ng: the sound output cannot be opened: ") +
                 QString::fromUtf8(audio_object_strerror(device, code));
    return code == 0;
}

} // namespace

PcaudioOutput::~PcaudioOutput() {
    close();
}

bool PcaudioOutput::opens(QString* error) {
    audio_object* device = createDevice();
    const bool ok = openDevice(device, 22'050, error);
    if (ok)
        audio_object_close(device);
    if (device)
        audio_object_destroy(device);
    return ok;
}

bool PcaudioOutput::open(int sampleRate, QString* error) {
    close();
    m_device = createDevice();
    if (openDevice(m_device, sampleRate, error))
        return true;
    if (m_device)
        audio_object_destroy(m_device);
    m_device = nullptr;
    return false;
}

bool PcaudioOutput::write(const short* samples, int count) {
    if (!m_device)
        return false;
    if (audio_object_write(m_device, samples, static_cast<size_t>(count) * sizeof(short)) == 0)
        return true;
    close();
    return false;
}

void PcaudioOutput::close() {
    if (!m_device)
        return;
    audio_object_flush(m_device);
    audio_object_close(m_device);
    audio_object_destroy(m_device);
    m_device = nullptr;
}
