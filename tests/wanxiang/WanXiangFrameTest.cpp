// The pure helpers of the frame: command 4's type, the cut of long texts in lines.

#include "wanxiang/WanXiangFrame.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Decimal input may run from -2^31 to 2^32 - 1, and a negative value gives its two's complement
// bits, so -1 becomes 0xFFFFFFFF. A blank is accepted in front but refused at the end.
TEST(WanXiangFrameTest, CommandTypesTakeSignedUnsignedAndHexadecimalIntegers) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> type; // none: refused
    } cases[] = {
        {"32842", 0x804AU},
        {"2147516490", 0x8000804AU}, // 2^31 and above: the unsigned reading
        {"2147483648", 0x80000000U},
        {"4294967295", 0xFFFFFFFFU},
        {"4294967296", std::nullopt}, // beyond 32 bits
        {"99999999999", std::nullopt},
        {" +2147516490", 0x8000804AU},
        {"$8000804A", 0x8000804AU},
        {"0x8083", 0x8083U},
        {"-1", 0xFFFFFFFFU},
        {"-2147483648", 0x80000000U},
        {"-2147483649", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"2147516490 ", std::nullopt},
        {"21474x6490", std::nullopt},
        {"eighty", std::nullopt},
    };
    for (const auto& c : cases) {
        // A start value that no case expects, so a success that leaves the type unwritten is
        // noticed.
        std::uint32_t type = 12345;
        const bool ok = WanXiang::tryCommandType(QString::fromLatin1(c.text), type);
        EXPECT_EQ(ok, c.type.has_value()) << c.text;
        // A failed EXPECT does not end the test, so the optional is checked again before it is
        // read.
        if (ok && c.type) {
            EXPECT_EQ(type, *c.type) << c.text;
        }
    }
}

TEST(WanXiangFrameTest, ALongTextIsCutWithANoteOfWhatWasLeftOut) {
    EXPECT_EQ(WanXiang::shownText(QStringLiteral("abcdef"), 6), QStringLiteral("abcdef"));
    EXPECT_EQ(WanXiang::shownText(QStringLiteral("abcdefgh"), 3),
              QStringLiteral("abc…（另有 5 个字符未显示）"));
    // Without a second argument the limit is 1000 characters. The note comes on top of the limit,
    // so the result is longer than 1000.
    EXPECT_EQ(WanXiang::shownText(QString(500'000, u'x')).size(),
              1000 + QStringLiteral("…（另有 499000 个字符未显示）").size());
}

} // namespace
