#include "print/QrSymbol.h"

#include <qrcodegen.hpp>

#include <QByteArray>

#include <algorithm>

namespace {

bool isQrAlphanumeric(QChar ch) {
    static const QString kSet = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:");
    return kSet.contains(ch);
}

std::vector<qrcodegen::QrSegment> segmentsFor(const QString& content, QrMode mode) {
    using qrcodegen::QrSegment;
    switch (mode) {
    case QrMode::Numeric:
        return {QrSegment::makeNumeric(content.toLatin1().constData())};
    case QrMode::Alphanumeric:
        return {QrSegment::makeAlphanumeric(content.toLatin1().constData())};
    case QrMode::Latin1Bytes: {
        const QByteArray bytes = content.toLatin1();
        return {QrSegment::makeBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))};
    }
    case QrMode::Utf8Bytes: {
        const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + content.toUtf8();
        return {QrSegment::makeBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))};
    }
    }
    return {};
}

} // namespace

QrMode automaticQrMode(const QString& content) {
    const auto all = [&content](auto predicate) {
        return std::all_of(content.cbegin(), content.cend(), predicate);
    };
    if (!content.isEmpty() && all([](QChar ch) { return ch >= u'0' && ch <= u'9'; }))
        return QrMode::Numeric;
    if (!content.isEmpty() && all(isQrAlphanumeric))
        return QrMode::Alphanumeric;
    if (!content.isEmpty() && all([](QChar ch) { return ch.unicode() < 256; }))
        return QrMode::Latin1Bytes;
    return QrMode::Utf8Bytes;
}

QrSymbol encodeQr(const QString& content) {
    QrSymbol symbol;
    symbol.mode = automaticQrMode(content);
    try {
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeSegments(
            segmentsFor(content, symbol.mode), qrcodegen::QrCode::Ecc::LOW, 1, 40, -1, false);
        const int n = code.getSize();
        symbol.version = code.getVersion();
        symbol.side = n + 2 * kQrQuietZone;
        symbol.modules.assign(std::size_t(symbol.side) * std::size_t(symbol.side), 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                symbol.modules[std::size_t(y + kQrQuietZone) * std::size_t(symbol.side) +
                               std::size_t(x + kQrQuietZone)] = code.getModule(x, y) ? 1 : 0;
    } catch (const qrcodegen::data_too_long& e) {
        symbol = QrSymbol{};
        symbol.error = QStringLiteral("QR code content too long for the largest symbol (%1)")
                           .arg(QString::fromUtf8(e.what()));
    }
    return symbol;
}

QImage qrModuleImage(const QrSymbol& symbol) {
    QImage image(symbol.side, symbol.side, QImage::Format_RGB32);
    for (int y = 0; y < symbol.side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < symbol.side; ++x)
            line[x] = symbol.modules[std::size_t(y) * std::size_t(symbol.side) + std::size_t(x)]
                          ? 0xFF000000
                          : 0xFFFFFFFF;
    }
    return image;
}
