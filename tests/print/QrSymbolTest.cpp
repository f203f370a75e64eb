#include "print/QrSymbol.h"

#include <qrcodegen.hpp>

#include <gtest/gtest.h>

#include <set>

namespace {

struct ModeCase {
    const char* content; // UTF-8
    QrMode mode;
};

const ModeCase kModes[] = {
    {"0123456789", QrMode::Numeric},
    {"HTTP://A.CN/X 1", QrMode::Alphanumeric},
    {"$%*+-./:", QrMode::Alphanumeric},
    {"http://a.cn", QrMode::Latin1Bytes}, // lower case is outside the alphanumeric set
    {"caf\xC3\xA9", QrMode::Latin1Bytes}, // é is below 256
    {"\xE4\xB8\xAD\xE6\x96\x87", QrMode::Utf8Bytes},
    {"", QrMode::Utf8Bytes},
};

TEST(QrSymbol, AutomaticModeRule) {
    for (const ModeCase& c : kModes)
        EXPECT_EQ(automaticQrMode(QString::fromUtf8(c.content)), c.mode) << c.content;
}

TEST(QrSymbol, SmallestVersionAtLevelL) {
    // Version 1-L holds 41 digits, 25 alphanumeric characters, 17 bytes; the UTF-8 form carries
    // three more bytes for its mark.
    struct VersionCase {
        QString content;
        int version;
    };
    const VersionCase cases[] = {
        {QStringLiteral("123"), 1},
        {QString(41, u'7'), 1},
        {QString(42, u'7'), 2},
        {QString(25, u'A'), 1},
        {QString(26, u'A'), 2},
        {QString(17, u'a'), 1},
        {QString(18, u'a'), 2},
        {QString(4, QChar(0x4E2D)), 1}, // 3 + 12 bytes
        {QString(5, QChar(0x4E2D)), 2}, // 3 + 15 bytes
        {QString(), 1},
    };
    for (const VersionCase& c : cases) {
        const QrSymbol symbol = encodeQr(c.content);
        ASSERT_TRUE(symbol.ok()) << c.content.toStdString();
        EXPECT_EQ(symbol.version, c.version) << c.content.toStdString();
        EXPECT_EQ(symbol.side, 17 + 4 * c.version + 4);
    }
}

TEST(QrSymbol, QuietZoneOfTwoModules) {
    const QrSymbol symbol = encodeQr(QStringLiteral("123"));
    ASSERT_EQ(symbol.side, 25);
    const auto dark = [&symbol](int x, int y) { return symbol.modules[std::size_t(y * 25 + x)]; };
    for (int i = 0; i < 25; ++i)
        for (const int edge : {0, 1, 23, 24}) {
            EXPECT_FALSE(dark(i, edge));
            EXPECT_FALSE(dark(edge, i));
        }
    EXPECT_TRUE(dark(2, 2)); // the finder pattern's corner
    const QImage image = qrModuleImage(symbol);
    EXPECT_EQ(image.size(), QSize(25, 25));
    EXPECT_EQ(image.pixel(2, 2), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(1, 1), qRgb(255, 255, 255));
}

// The symbol as the library draws it with its own choice of mask, quiet zone added.
std::vector<unsigned char> libraryModules(const QString& content) {
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + content.toUtf8();
    const qrcodegen::QrCode code = qrcodegen::QrCode::encodeSegments(
        {qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))},
        qrcodegen::QrCode::Ecc::LOW, 1, 40, -1, false);
    const int side = code.getSize() + 2 * kQrQuietZone;
    std::vector<unsigned char> modules(std::size_t(side) * std::size_t(side), 0);
    for (int y = 0; y < code.getSize(); ++y)
        for (int x = 0; x < code.getSize(); ++x)
            modules[std::size_t(y + kQrQuietZone) * std::size_t(side) +
                    std::size_t(x + kQrQuietZone)] = code.getModule(x, y) ? 1 : 0;
    return modules;
}

// The mask is chosen apart from the library's encoder: in every version, and for contents that
// make long runs, blocks and finder-like patterns, the symbol is the library's own.
TEST(QrSymbol, SameMaskAsTheLibraryInEveryVersion) {
    const auto content = [](int length, int shape) {
        QString text(length, u'\x4E2D');
        for (int i = 0; i < length; ++i) {
            const char32_t pseudoRandom = 0x4E00 + char32_t((i * 7919 + length * 31) % 0x5000);
            text[i] =
                shape == 0 ? QChar(pseudoRandom) : (shape == 1 ? QChar(0x4E00) : QChar(0x7F51));
        }
        return text;
    };
    std::set<int> versions;
    // Three UTF-8 bytes a character: steps of 5 characters never skip a version at level L.
    for (int step = 0; step * 5 <= 982; ++step) {
        const QString text = content(step * 5, step % 3);
        const QrSymbol symbol = encodeQr(text);
        ASSERT_TRUE(symbol.ok());
        const bool newVersion = versions.insert(symbol.version).second;
        if (!newVersion && step % 25 != 0)
            continue; // each version, and every 25th step whatever its version
        ASSERT_EQ(symbol.modules, libraryModules(text))
            << "version " << symbol.version << ", " << step * 5 << " characters";
    }
    EXPECT_EQ(versions.size(), 40u);
}

TEST(QrSymbol, ContentTooLongFails) {
    EXPECT_TRUE(encodeQr(QString(7089, u'1')).ok());
    const QrSymbol tooLong = encodeQr(QString(7090, u'1'));
    EXPECT_FALSE(tooLong.ok());
    EXPECT_TRUE(tooLong.modules.empty());
    EXPECT_TRUE(tooLong.error.startsWith(u"二维码内容太长")) << tooLong.error.toStdString();
}

} // namespace
