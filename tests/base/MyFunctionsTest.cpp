/*
 * Checks the text helpers mostly through tables: each row holds an input and its expected result,
 * and a loop runs them all, naming the row that fails. The first half covers cutting fields,
 * reading numbers, replacing, URL escaping, line splitting and Base64. The second half converts
 * between QString and bytes, in GBK and the Unicode encodings, and checks that reading and writing
 * back gives the same bytes. TextLines is held to the same rule line by line, even after an edit.
 */
#include "base/MyFunctions.h"
#include "base/TextCodec.h"
#include "base/TextLines.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The texts are UTF-8 and are converted in the loop; n counts fields from 1.
struct FieldCase {
    const char* source;
    const char* delimiter;
    int n;
    const char* expected;
};

TEST(GetFieldStr, TakesFieldsAsTheCommandFramesNeedThem) {
    // A text that starts with its delimiter has an empty first field, so in "<c>1<c>A<c>B" field 2
    // is "1". An n below 1 counts as 1, an n past the end gives an empty text, and the delimiter's
    // case matters. In the last row "a" plus the appended "aa" is "aaa": the delimiter is found at
    // position 0, so field 1 is empty.
    const FieldCase cases[] = {
        {"<c>1<c>A<c>B", "<c>", 1, ""},
        {"<c>1<c>A<c>B", "<c>", 2, "1"},
        {"<c>1<c>A<c>B", "<c>", 3, "A"},
        {"<c>1<c>A<c>B", "<c>", 4, "B"},
        {"<c>1<c>A<c>B", "<c>", 5, ""},
        {"<c>1<c>A<c>B", "<c>", 99, ""},
        {"abc", "<p>", 1, "abc"},
        {"abc", "<p>", 2, ""},
        {"x<p>y<p>", "<p>", 2, "y"},
        {"x<p>y<p>", "<p>", 3, ""},
        {"a,,b", ",", 2, ""},
        {"a,,b", ",", 3, "b"},
        {"abc", "", 1, ""},
        {"abc", "", 2, ""},
        {"a,b", ",", 0, "a"},
        {"a,b", ",", -5, "a"},
        {"", ",", 1, ""},
        {"A<C>B", "<c>", 2, ""},
        {"a", "aa", 1, ""}, // the appended delimiter joins the source's end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFieldStr(QString::fromUtf8(c.source), QString::fromUtf8(c.delimiter), c.n),
                  QString::fromUtf8(c.expected))
            << c.source << " / " << c.delimiter << " / " << c.n;
    }
    // The largest int must give an empty field like any other n past the end.
    EXPECT_EQ(GetFieldStr(QStringLiteral("a,b"), QStringLiteral(","), 2147483647), QString());
}

TEST(StrToIntDef, AcceptsDecimalAndHexadecimalOnly) {
    // Leading spaces are skipped, but a trailing space, a tab or full-width digits refuse the
    // whole text. Hexadecimal may start with $, 0x or x and fills 32 bits, so $FFFFFFFF is -1 and
    // $100000000 is refused, while leading zeros do not count against the size. $238D is 8192 +
    // 768 + 128 + 13 = 9101.
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"", 0},
        {"12 ", 0},
        {"abc", 0},
        {" 9101", 9101},
        {"$238D", 9101},
        {"-5", -5},
        {"+7", 7},
        {"0x1f", 31},
        {"0X1F", 31},
        {"x10", 16},
        {"X10", 16},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"$", 0},
        {"0x", 0},
        {"-", 0},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", 0},
        {"$100000000", 0},
        {"00012", 12},
        {"1 2", 0},
        {"\t5", 0},
        {"１２", 0},
        {"$00000000F", 15},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::strToIntDef(QString::fromUtf8(c.text), 0), c.expected) << c.text;
    // A default other than 0 shows that the refused text returns the default itself and not a
    // plain zero.
    EXPECT_EQ(Text::strToIntDef(QString(), 9100), 9100);
}

TEST(ReplaceSubStr, ReplacesOnceOrEverywhereWithoutRescanning) {
    // The search goes on behind the inserted text: "aaa" with a replaced by aa ends at six
    // letters, where rescanning would never end. An empty search text changes nothing.
    const struct {
        const char* text;
        const char* find;
        const char* replacement;
        bool all;
        const char* expected;
    } cases[] = {
        {"A#Enter#B#Enter#", "#Enter#", "\r", true, "A\rB\r"},
        {"A#Enter#B#Enter#", "#Enter#", "\r", false, "A\rB#Enter#"},
        {"aaa", "a", "aa", true, "aaaaaa"},
        {"abc", "", "x", true, "abc"},
        {"abc", "z", "x", true, "abc"},
        {"a\r\nb\n", "\n", "", true, "a\rb"},
        {"abab", "ab", "", true, ""},
    };
    for (const auto& c : cases) {
        // ReplaceSubStr() changes its argument in place, so each row works on its own string.
        QString text = QString::fromUtf8(c.text);
        ReplaceSubStr(text, QString::fromUtf8(c.find), QString::fromUtf8(c.replacement), c.all);
        EXPECT_EQ(text, QString::fromUtf8(c.expected)) << c.text;
    }
}

TEST(URLEncode, EscapesExactlyTheReservedBytes) {
    // The two functions differ on @: the byte version keeps it, the UTF-8 version writes %40. Both
    // turn a space into a plus sign.
    EXPECT_EQ(URLEncodeBytes("a b/@"), QByteArray("a+b%2F@"));
    EXPECT_EQ(URLEncodeUTF8(QStringLiteral("a b/@")), QStringLiteral("a+b%2F%40"));
    // One character becomes three escapes, one for each of its UTF-8 bytes.
    EXPECT_EQ(URLEncodeUTF8(QStringLiteral("中")), QStringLiteral("%E4%B8%AD"));
    EXPECT_EQ(URLEncodeBytes("!$'()*-._AZaz09"), QByteArray("!$'()*-._AZaz09"));
    EXPECT_EQ(URLEncodeBytes("\"#%&+,/:;<=>?[\\]^`{|}~"),
              QByteArray("%22%23%25%26%2B%2C%2F%3A%3B%3C%3D%3E%3F%5B%5C%5D%5E%60%7B%7C%7D%7E"));
    EXPECT_EQ(URLEncodeBytes(QByteArray("\n\x7f", 2)), QByteArray("%0A%7F"));
    // The input ends at its first zero byte: of five bytes only the two before it are encoded.
    EXPECT_EQ(URLEncodeBytes(QByteArray("ab\0cd", 5)), QByteArray("ab"));
    EXPECT_EQ(URLEncodeUTF8(QStringLiteral("P&7/x")), QStringLiteral("P%267%2Fx"));
}

TEST(SplitLines, EveryKindOfLineBreakEndsALine) {
    const struct {
        // This is a QString and not a UTF-8 literal because the last row holds half a surrogate
        // pair, which UTF-8 cannot express.
        QString text;
        // Decides what a break at the very end means. When false, "a\r\n" has a second, empty line
        // and an empty text is one empty line; when true, the break just closes "a" and an empty
        // text has no lines. Of two closing breaks only the last is taken so: "a\n\n" still gives
        // "a" and an empty line.
        bool closingBreakEndsText;
        std::vector<QString> lines;
    } cases[] = {
        {QStringLiteral("a\r\nb\rc\nd"),
         false,
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {QStringLiteral("a\r\n"), false, {QStringLiteral("a"), QStringLiteral("")}},
        {QStringLiteral("a\r\n"), true, {QStringLiteral("a")}},
        {QStringLiteral("a\n\n"), true, {QStringLiteral("a"), QStringLiteral("")}},
        {QString(), false, {QStringLiteral("")}},
        {QString(), true, {}},
        {QString(QChar(0xD800)) + QStringLiteral("\nx"),
         true,
         {QString(QChar(0xD800)), QStringLiteral("x")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::splitLines(c.text, c.closingBreakEndsText),
                  QStringList(c.lines.cbegin(), c.lines.cend()))
            << c.text.toStdString();
}

TEST(Base64, EncodesWithoutLineBreaksAndRoundTrips) {
    EXPECT_EQ(Base64EncodeBytes({}), QString());
    EXPECT_EQ(Base64EncodeBytes("f"), QStringLiteral("Zg=="));
    EXPECT_EQ(Base64EncodeBytes("fo"), QStringLiteral("Zm8="));
    EXPECT_EQ(Base64EncodeBytes("foo"), QStringLiteral("Zm9v"));
    // 3000 bytes are 1000 groups of three, each giving four characters: 4000 without padding, and
    // long enough for a wrapped line to show.
    const QByteArray big(3000, '\xA5');
    const QString encoded = Base64EncodeBytes(big);
    EXPECT_EQ(encoded.size(), 4000);
    EXPECT_FALSE(encoded.contains(u'\n'));
    EXPECT_EQ(Base64DecodeBytes(encoded), big);
}

TEST(TextCodec, ReadsGbkAndByteOrderMarks) {
    const QByteArray gbk("\xD6\xD0\xCE\xC4", 4); // 中文
    EXPECT_EQ(Text::ansiToUnicode(gbk), QStringLiteral("中文"));
    EXPECT_EQ(Text::unicodeToAnsi(QStringLiteral("中文")), gbk);
    // The emoji takes two QChars but is one character, so it becomes a single question mark.
    EXPECT_EQ(Text::unicodeToAnsi(QStringLiteral("a😀b")), QByteArray("a?b"));
    EXPECT_EQ(Text::ansiToUnicode(QByteArray("a\xFF", 2)), QStringLiteral("a\uFFFD"));

    // The same two characters in four encodings. The byte-order mark is left out of the text but
    // remembered in the encoding, so encodeText() can put it back.
    const struct {
        QByteArray bytes;
        TextEncoding encoding;
    } cases[] = {
        {QByteArray("\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87"), TextEncoding::Utf8Bom},
        {QByteArray("\xFF\xFE\x2D\x4E\x87\x65", 6), TextEncoding::Utf16Le},
        {QByteArray("\xFE\xFF\x4E\x2D\x65\x87", 6), TextEncoding::Utf16Be},
        {gbk, TextEncoding::Ansi},
    };
    for (const auto& c : cases) {
        const DecodedText decoded = Text::decodeText(c.bytes);
        EXPECT_EQ(decoded.text, QStringLiteral("中文"));
        EXPECT_EQ(decoded.encoding, c.encoding);
        EXPECT_EQ(Text::encodeText(decoded.text, decoded.encoding), c.bytes);
    }
    // Passing true lets UTF-8 be recognised without a mark. The GBK bytes stay Ansi because D6
    // followed by D0 is not valid UTF-8.
    EXPECT_EQ(Text::decodeText("\xE4\xB8\xAD", true).encoding, TextEncoding::Utf8);
    EXPECT_EQ(Text::decodeText(gbk, true).encoding, TextEncoding::Ansi);
}

// The GBK conversions are kept open between texts: a text that ends inside a character or holds
// one GBK lacks leaves nothing behind for the next, and threads converting at once (texts and
// files' lines) each get their own texts.
TEST(TextCodec, EachGbkConversionStartsAfresh) {
    const QByteArray gbk("\xD6\xD0\xCE\xC4", 4); // 中文
    // D6 is the first half of a character. Were it carried over, the next conversion would pair it
    // with that text's first byte and shift everything after it.
    EXPECT_EQ(Text::ansiToUnicode(QByteArray("a\xD6", 2)), QStringLiteral("a\uFFFD"));
    EXPECT_EQ(Text::ansiToUnicode(gbk), QStringLiteral("中文"));
    EXPECT_EQ(Text::unicodeToAnsi(QStringLiteral("中😀")), QByteArray("\xD6\xD0?"));
    EXPECT_EQ(Text::unicodeToAnsi(QStringLiteral("文")), QByteArray("\xCE\xC4"));

    constexpr int kThreads = 4;
    // Each thread counts in its own element and the vector keeps its size, so the counters need no
    // lock.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it while the thread runs.
        threads.emplace_back([t, &wrong] {
            const QString text = QStringLiteral("第%1号机 中文").arg(t);
            for (int i = 0; i < 2000; ++i) {
                const QByteArray bytes = Text::unicodeToAnsi(text);
                const TextLines lines = TextLines::decode(bytes + "\r\n" + bytes, false);
                // Checks three ways in one round: the text back from its bytes, both lines as
                // decoded, and the same lines encoded again.
                if (Text::ansiToUnicode(bytes) != text ||
                    lines.texts() != QStringList{text, text} ||
                    lines.encode(lines.texts(), TextEncoding::Ansi).bytes != bytes + "\r\n" + bytes)
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

// Only the first mark is the file's: a U+FEFF after it is text and is written back.
TEST(TextCodec, AMarkAfterTheFirstIsText) {
    // The text expected from each row: the second mark as an ordinary character, then 中.
    const QString text = QChar(0xFEFF) + QStringLiteral("中");
    const QByteArray cases[] = {
        QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\xE4\xB8\xAD"),
        QByteArray("\xFF\xFE\xFF\xFE\x2D\x4E", 6),
        QByteArray("\xFE\xFF\xFE\xFF\x4E\x2D", 6),
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const DecodedText decoded = Text::decodeText(bytes);
        EXPECT_EQ(decoded.text, text);
        EXPECT_EQ(Text::encodeText(decoded.text, decoded.encoding), bytes);
    }
}

} // namespace

// A GBK line edited: the bytes nobody edited go back as they were, its own line break among
// them, unless a byte that is no GBK would join the text typed beside it into another
// character (a lead byte before an ASCII letter); that line is then written as it reads and
// named as altered.
TEST(TextLines, AnEditBesideKeptBytesNeverMakesAnotherCharacter) {
    // FF begins no GBK character, so an x may follow it unchanged. DB does begin one, and DB with
    // x (78) would read as a single other character, so that row must be reported as altered; its
    // saved bytes are left empty because they are not compared.
    const struct {
        const char* what;
        QByteArray file;
        QString typed; // appended to the first line
        QByteArray saved;
        bool altered;
    } cases[] = {
        {"a byte that leads no GBK character, then a letter", QByteArray("a\xFF\r\nb"),
         QStringLiteral("x"), QByteArray("a\xFFx\r\nb"), false},
        {"an edited line keeps its own break when another line has its new text",
         QByteArray("\r\nx\r"), QStringLiteral("x"), QByteArray("x\r\nx\r"), false},
        {"a lone lead byte at the end, then a letter", QByteArray("a\xDB"), QStringLiteral("x"),
         QByteArray(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TextLines file = TextLines::decode(c.file, false);
        ASSERT_EQ(file.encoding(), TextEncoding::Ansi);
        QList<TextLines::Line> lines = file.lines();
        // Changes the text alone; whatever else the Line holds goes back to encode() as decode()
        // gave it.
        lines.first().text += c.typed;
        const TextLines::Encoded saved = file.encode(lines, TextEncoding::Ansi);
        EXPECT_EQ(!saved.alteredLines.isEmpty(), c.altered);
        // For the altered row it is enough that the result does not read like the raw bytes with x
        // put behind them, which is the joined character.
        if (c.altered)
            EXPECT_NE(Text::ansiToUnicode(saved.bytes), Text::ansiToUnicode(c.file + "x"));
        else
            EXPECT_EQ(saved.bytes, c.saved);
    }
}
