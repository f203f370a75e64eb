/*
 * Checks the Code 128 encoder against symbols worked out by hand, and the image function against
 * the same content rules. The encoder gives a string of b and s, one letter for each bar or space
 * module: Start C, 11 modules for each content value, 11 for the check value, then Stop. The tests
 * cut that string at multiples of 11, so their offsets depend on this layout. Bad content gives an
 * error text, and the image function has to report the same one.
 */
#include "print/Code128.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

constexpr char kStartC[] = "bbsbssbbbss";
constexpr char kCodeB[] = "bsbbbbsbbbs";
constexpr char kStop[] = "bbsssbbbsbsbb";

struct SymbolCase {
    const char* content;
    // For 12345 the sum is 105 + 12×1 + 34×2 + 100×3 + 21×4 = 569, and 569 mod 103 = 54; the 100
    // is CODE B.
    int checkValue;
    // Stop has 13 modules, every other value 11. 12345 has four content values (12, 34, CODE B,
    // 5), so 11 + 44 + 11 + 13 = 79.
    int moduleCount;
    const char* middle; // the modules between Start C and the check value
};

// Check values worked out by hand from ISO/IEC 15417: (105 + sum of value × position) mod 103.
const SymbolCase kSymbols[] = {
    {"00", 2, 46, "bbsbbssbbss"},    {"01", 3, 46, "bbssbbsbbss"}, {"99", 101, 46, "bsbbbsbbbbs"},
    {"1234567890", 85, 90, nullptr}, {"12345", 54, 79, nullptr},   {"", 2, 35, ""},
};

TEST(Code128, ModuleStringsAndCheckValues) {
    for (const SymbolCase& c : kSymbols) {
        const Code128Symbol symbol = encodeCode128(QString::fromLatin1(c.content));
        ASSERT_TRUE(symbol.ok()) << c.content << ": " << symbol.error.toStdString();
        EXPECT_EQ(symbol.checkValue, c.checkValue) << c.content;
        EXPECT_EQ(symbol.modules.size(), c.moduleCount) << c.content;
        EXPECT_TRUE(symbol.modules.startsWith(kStartC)) << c.content;
        EXPECT_TRUE(symbol.modules.endsWith(kStop)) << c.content;
        // A null middle skips this comparison; the empty string does not, and requires that
        // nothing stands between Start C and the check value.
        if (c.middle != nullptr) {
            EXPECT_EQ(symbol.modules.mid(11, symbol.modules.size() - 11 - 11 - 13), c.middle)
                << c.content;
        }
    }
}

TEST(Code128, OddLastDigitSwitchesToCodeB) {
    const Code128Symbol symbol = encodeCode128(QStringLiteral("12345"));
    ASSERT_TRUE(symbol.ok());
    // Start C, 12, 34, CODE B, "5" (set B value 21), check 54, Stop.
    EXPECT_EQ(symbol.modules.mid(33, 11), kCodeB);
    EXPECT_EQ(symbol.modules.mid(44, 11), "bbsbbbssbss");
    EXPECT_EQ(symbol.modules.mid(55, 11), "bbbsbsbbsss");
}

TEST(Code128, EveryValueHasElevenModulesInThreeBars) {
    // Patterns are checked through the digit pairs 00 to 99: each adds 11 modules beginning
    // with a bar and ending with a space, with three bars, and no two are alike.
    QSet<QByteArray> seen;
    for (int v = 0; v < 100; ++v) {
        // The padding is needed because a lone digit is refused: 7 has to go in as 07.
        const Code128Symbol symbol = encodeCode128(QStringLiteral("%1").arg(v, 2, 10, QChar(u'0')));
        ASSERT_TRUE(symbol.ok());
        const QByteArray pattern = symbol.modules.mid(11, 11);
        EXPECT_EQ(pattern.front(), 'b');
        EXPECT_EQ(pattern.back(), 's');
        // The pattern starts with a bar and each change from space to bar begins another, so two
        // changes mean three bars.
        EXPECT_EQ(pattern.count("sb"), 2) << v;
        seen.insert(pattern);
        EXPECT_EQ(symbol.checkValue, (105 + v) % 103);
    }
    EXPECT_EQ(seen.size(), 100);
}

struct FailureCase {
    const char* content;
    const char* message;
};

// The message quotes the pair at fault or the lone last character: A4 for 12A4, x for 1234x.
const FailureCase kFailures[] = {
    {"7", "条码内容 ''7'' 只有一位数字，至少要两位"},
    {"12A4", "''A4'' is not a valid integer value"},
    {"1234x", "''x'' is not a valid integer value"},
    {"-1", "''-1'' 不是 0 到 9 的条码数字"},
    {"x5", "''x5'' 不是 0 到 9 的条码数字"},
    {" 5", "'' 5'' 不是 0 到 9 的条码数字"},
    {"x", "''x'' is not a valid integer value"},
};

TEST(Code128, FailuresNameTheBadPart) {
    for (const FailureCase& c : kFailures) {
        const Code128Symbol symbol = encodeCode128(QString::fromLatin1(c.content));
        EXPECT_EQ(symbol.error, QString::fromUtf8(c.message)) << c.content;
        const Code128Image image = GetCode128Image(QString::fromLatin1(c.content), 300, 80, 9);
        EXPECT_EQ(image.error, QString::fromUtf8(c.message)) << c.content;
    }
}

TEST(Code128, ImageHasTheRequestedSize) {
    const Code128Image image = GetCode128Image(QStringLiteral("1234567890"), 520, 90, 12);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.image.size(), QSize(520, 90));
    EXPECT_EQ(image.image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.image.pixel(10, 0), qRgb(0, 0, 0));
    // Outsized requests have to come back as a failed result: here both dimensions, below only the
    // last argument.
    EXPECT_FALSE(GetCode128Image(QStringLiteral("12"), 100000, 100000, 9).ok());
    EXPECT_FALSE(GetCode128Image(QStringLiteral("12"), 100, 100, 5000).ok());
}

} // namespace
