/*
 * Checks how the fields of a command become a PushEntry, and how text is cut to a capacity counted
 * in GBK bytes. One test cuts strings and decodes them again to see which characters survive. The
 * other builds entries from field lists, then reads back the members, the frame and the fallbacks.
 * A field is known only by its position, so the order within each list matters.
 */
#include "notify/PushEntry.h"

#include "base/TextCodec.h"
#include "session/CommandDispatcher.h"

#include <gtest/gtest.h>

namespace {

// Index 0 is the host, 1 the port, 2 to 4 the parts of the frame, 6 the button caption, 7 the
// confirmation flag and 8 its text. Trailing fields may be left out.
PushEntry entryOf(const QStringList& fields) {
    return PushEntry::fromCommand(Command::fromMessage(QStringLiteral("POS1<p><c>15<c>") +
                                                       fields.join(QStringLiteral("<c>"))));
}

TEST(PushEntry, TextsAreCutToTheirGbkBytesAtACharacterBoundary) {
    const QString ascii300(300, u'a');
    const QString chinese200 = QString(200, QChar(0x4F60));                 // 你, two bytes in GBK
    const QString mixed = QStringLiteral("a") + QString(30, QChar(0x597D)); // 1 + 60 bytes
    const struct {
        const char* name;
        QString text;
        int capacity;
        QString expected;
    } cases[] = {
        {"ascii", ascii300, 255, QString(255, u'a')},
        {"chinese, even capacity", chinese200, 40, QString(20, QChar(0x4F60))},
        // 255 bytes hold 127 two-byte characters; the 128th would be split.
        {"chinese, odd capacity", chinese200, 255, QString(127, QChar(0x4F60))},
        {"mixed, odd offset", mixed, 40, QStringLiteral("a") + QString(19, QChar(0x597D))},
        {"fits", QStringLiteral("收银台"), 20, QStringLiteral("收银台")},
        {"not in GBK", QStringLiteral("x\U0001F600y"), 20, QStringLiteral("x?y")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The capacity counts bytes, not characters: in the mixed case 1 + 19 * 2 = 39 bytes fit
        // into 40, while a twentieth Chinese character would need 41.
        const QByteArray cut = Text::unicodeToAnsiCut(c.text, c.capacity);
        EXPECT_LE(cut.size(), c.capacity);
        EXPECT_EQ(Text::ansiToUnicode(cut), c.expected);
        // Half of a two-byte character would decode to U+FFFD.
        EXPECT_FALSE(Text::ansiToUnicode(cut).contains(QChar(0xFFFD)));
    }
}

TEST(PushEntry, FilledFromTheCommandFields) {
    const PushEntry entry =
        entryOf({QStringLiteral("127.0.0.1"), QStringLiteral("9200"), QStringLiteral("收银台一号"),
                 QStringLiteral("Button8"), QStringLiteral("已出餐"), QStringLiteral("shown text"),
                 QStringLiteral("知道了"), QStringLiteral("1yes"), QStringLiteral("确定推送吗?")});
    EXPECT_EQ(PushEntry::text(entry.ServerHost), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(entry.ServerPort, 9200);
    EXPECT_EQ(PushEntry::text(entry.ButtonCaption), QStringLiteral("知道了"));
    EXPECT_TRUE(entry.asksConfirmation()); // only its first character is kept
    EXPECT_EQ(PushEntry::text(entry.ConfirmText), QStringLiteral("确定推送吗?"));
    EXPECT_EQ(entry.frame(),
              QStringLiteral("MyWebSocket_SimpleSend<p>收银台一号<p>Button8<c>已出餐"));

    for (const char* port : {"", "x", " "})
        EXPECT_EQ(entryOf({QStringLiteral("h"), QString::fromUtf8(port)}).ServerPort, 9101) << port;
    // Seven empty fields put the flag at index 7.
    for (const char* flag : {"0", "", "2"})
        EXPECT_FALSE(entryOf({QString(), QString(), QString(), QString(), QString(), QString(),
                              QString(), QString::fromUtf8(flag)})
                         .asksConfirmation())
            << flag;
}

} // namespace
