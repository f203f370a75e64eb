/*
 * Plays 16-bit mono samples through pcaudiolib. A device can be opened just as a test and given
 * back at once, or kept in m_device for writing until it is closed. A non-null m_device means an
 * open device owned by this object.
 */
#include "notify/PcaudioOutput.h"

#include <pcaudiolib/audio.h>

namespace {

// A device opened at `sampleRate`; null with `error` set when there is none or it cannot be
// opened.
audio_object* openedDevice(int sampleRate, QString* error) {
    audio_object* device = create_audio_device_object(nullptr, "zebprinter", "Text-to-Speech");
    if (!device) {
        if (error)
            *error = QStringLiteral("espeak-ng: 没有声音输出设备");
        return nullptr;
    }
    const int code = audio_object_open(device, AUDIO_OBJECT_FORMAT_S16LE, sampleRate, 1);
    if (code == 0)
        return device;
    // The message is fetched before the device is destroyed, as the call needs the object.
    if (error)
        *error = QStringLiteral("espeak-ng: 无法打开声音输出设备 : ") +
                 QString::fromUtf8(audio_object_strerror(device, code));
    audio_object_destroy(device);
    return nullptr;
}

} // namespace

PcaudioOutput::~PcaudioOutput() {
    close();
}

bool PcaudioOutput::opens(QString* error) {
    // The rate serves for this trial only; open() is given the real one.
    audio_object* device = openedDevice(22'050, error);
    if (!device)
        return false;
    audio_object_close(device);
    audio_object_destroy(device);
    return true;
}

bool PcaudioOutput::open(int sampleRate, QString* error) {
    // Releases a device from an earlier call, whose pointer would otherwise be overwritten.
    close();
    m_device = openedDevice(sampleRate, error);
    return m_device != nullptr;
}

bool PcaudioOutput::write(const short* samples, int count) {
    if (!m_device)
        return false;
    // The length is in bytes: 100 samples make 200.
    if (audio_object_write(m_device, samples, static_cast<size_t>(count) * sizeof(short)) == 0)
        return true;
    // After a failed write the device is gone, and further writes return false until open()
    // succeeds again.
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
