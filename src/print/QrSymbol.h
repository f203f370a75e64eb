#pragma once

#include <QImage>
#include <QString>

#include <vector>

// QR Code (ISO/IEC 18004) symbols of a print script's D_EWM contents.

enum class QrMode { Numeric, Alphanumeric, Latin1Bytes, Utf8Bytes };

struct QrSymbol {
    int side = 0;    // modules per side including the 2-module quiet zone
    int version = 0; // 1 to 40
    QrMode mode = QrMode::Numeric;
    std::vector<unsigned char> modules; // row-major side × side, 1 = dark
    QString error;                      // the failure message; empty when encoded
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

inline constexpr int kQrQuietZone = 2;

// The encoding the automatic rule picks: numeric for a non-empty content of digits;
// alphanumeric when every character is in the QR alphanumeric set; one byte per character when
// every character is below 256; otherwise (the empty content included) UTF-8 after EF BB BF.
[[nodiscard]] QrMode automaticQrMode(const QString& content);

// Encodes `content` at level L (not raised), in the smallest version, with the best mask, and
// adds the quiet zone. Fails when the content does not fit the largest symbol.
[[nodiscard]] QrSymbol encodeQr(const QString& content);

// One pixel per module, quiet zone included: dark modules black on white.
[[nodiscard]] QImage qrModuleImage(const QrSymbol& symbol);
