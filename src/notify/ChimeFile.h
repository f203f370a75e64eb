#pragma once

#include <QByteArray>
#include <QString>

// The built-in chime "DINGDONG": a RIFF WAVE (PCM, 2 channels, 11,025 Hz, 16 bits, 50,000 data
// bytes) compiled in as a resource, and the file "dingdong.wav" beside the program that is
// played. The operator may replace that file with a chime of his own; it is then left alone.
class ChimeFile final {
public:
    static inline const QString kFileName = QStringLiteral("dingdong.wav");
    static constexpr qsizetype kBytes = 50'044;

    // The resource's bytes (empty only when the resource is missing from the build).
    [[nodiscard]] static QByteArray builtIn();
    // Writes the built-in chime to `path` byte for byte when no file is there; an existing file
    // is not touched. False with `error` when it was missing and could not be written.
    [[nodiscard]] static bool writeIfMissing(const QString& path, QString* error = nullptr);
};
