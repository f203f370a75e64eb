// The text helpers that take apart every frame, reply and script, the code page conversions and
// the log's line cut, on arbitrary bytes (config.ini has its own target, ConfigFileFuzz). Input:
// one byte picks the field number, one the delimiter length and two flags; the payload as UTF-8
// starts with the delimiter.

#include "FuzzSupport.h"

#include "base/LogLine.h"
#include "base/MyFunctions.h"
#include "base/TextCodec.h"
#include "base/TextLines.h"

#include <optional>

namespace {

// GetFieldStr as written out in its contract: cut fields off the front of the source with one
// delimiter appended, then take the text before the next delimiter.
QString referenceField(const QString& source, const QString& delimiter, int n) {
    if (delimiter.isEmpty())
        return {};
    QString s = source + delimiter;
    for (int i = 1; i < n; ++i) {
        const qsizetype at = s.indexOf(delimiter);
        if (at < 0)
            break;
        s.remove(0, at + delimiter.size());
    }
    const qsizetype end = s.indexOf(delimiter);
    return end < 0 ? QString() : s.left(end);
}

bool allDigits(QStringView digits, int base) {
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        const bool dec = u >= '0' && u <= '9';
        const bool hex = (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!(dec || (base == 16 && hex)))
            return false;
    }
    return true;
}

// The integer conversion by its contract, with Qt doing the digit arithmetic.
std::optional<std::int32_t> referenceInt(QStringView text) {
    while (text.startsWith(u' '))
        text = text.mid(1);
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+'))
        text = text.mid(1);
    int base = 10;
    if (text.startsWith(u'$') || text.startsWith(u'x') || text.startsWith(u'X')) {
        base = 16;
        text = text.mid(1);
    } else if (text.startsWith(u"0x") || text.startsWith(u"0X")) {
        base = 16;
        text = text.mid(2);
    }
    if (text.isEmpty() || !allDigits(text, base))
        return std::nullopt;
    bool ok = false;
    const qulonglong magnitude = text.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    if (base == 16) {
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        const auto pattern = static_cast<std::uint32_t>(magnitude);
        return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    }
    if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<qint64>(magnitude)
                                              : static_cast<qint64>(magnitude));
}

void checkInteger(const QString& text) {
    std::int32_t value = 0;
    const bool ok = Text::tryStrToInt(text, value);
    const std::optional<std::int32_t> expected = referenceInt(text);
    fuzzCheck(ok == expected.has_value() && (!ok || value == *expected),
              "tryStrToInt differs from its contract");
    fuzzCheck(Text::strToIntDef(text, 7) == (ok ? value : 7) &&
                  Text::strToIntDef(text, 8) == (ok ? value : 8),
              "strToIntDef differs from tryStrToInt");
    fuzzCheck(Text::strToIntDef(QString::number(value), 0) == value, "a number does not read back");
}

void checkReplace(const QString& text, const QString& find, const QString& replacement) {
    for (const bool all : {false, true}) {
        QString replaced = text;
        ReplaceSubStr(replaced, find, replacement, all);
        QString expected = text;
        if (!find.isEmpty() && all)
            expected.replace(find, replacement);
        else if (const qsizetype at = text.indexOf(find); !find.isEmpty() && at >= 0)
            expected.replace(at, find.size(), replacement);
        fuzzCheck(replaced == expected, "ReplaceSubStr differs from a plain replace");
    }
}

// What a server decodes from a query value: "+" is a blank, then the percent escapes.
QByteArray urlDecoded(const QString& encoded) {
    QByteArray bytes = encoded.toLatin1();
    bytes.replace('+', ' ');
    return QByteArray::fromPercentEncoding(bytes);
}

void checkUrlAndBase64(const QString& text, const QByteArray& bytes) {
    const QString encoded = URLEncodeUTF8(text);
    for (const QChar c : encoded)
        fuzzCheck(c.isLetterOrNumber() ? c.unicode() < 128
                                       : QStringView(u"!$'()*-._%+").contains(c),
                  "URLEncodeUTF8 left a character that changes a query");
    QByteArray utf8 = text.toUtf8();
    utf8.truncate(utf8.indexOf('\0') < 0 ? utf8.size() : utf8.indexOf('\0'));
    fuzzCheck(urlDecoded(encoded) == utf8, "URLEncodeUTF8 does not decode back");
    fuzzCheck(URLEncodeBytes(bytes).size() <= 3 * bytes.size(), "URLEncodeBytes grew past 3x");

    const QString base64 = Base64EncodeBytes(bytes);
    fuzzCheck(base64.size() == (bytes.size() + 2) / 3 * 4, "Base64 has the wrong length");
    fuzzCheck(Base64DecodeBytes(base64) == bytes, "Base64 does not decode back");
    fuzzCheck(Base64DecodeBytes(text).size() <= text.size(), "Base64 decoding grew");
}

// Encoding a decoded text and decoding it again is stable; a text in a Unicode encoding with a
// byte-order mark comes back as it was.
void checkCodec(const QByteArray& bytes, const QString& text, bool acceptUtf8) {
    const DecodedText decoded = Text::decodeText(bytes, acceptUtf8);
    const QByteArray encoded = Text::encodeText(decoded.text, decoded.encoding);
    const DecodedText again = Text::decodeText(encoded, acceptUtf8);
    // GBK bytes may begin like a UTF-8 byte-order mark, which is then read as one; a U+FEFF
    // after a file's mark is text and comes back as it was.
    const bool markLike = encoded.startsWith("\xEF\xBB\xBF");
    // Bytes that are not UTF-8 may turn into GBK bytes that are (a "?" for each bad sequence).
    const bool guessed = acceptUtf8 && decoded.encoding == TextEncoding::Ansi;
    if (!markLike && !guessed) {
        fuzzCheck(again.encoding == decoded.encoding, "a re-encoded text changes its encoding");
        fuzzCheck(Text::encodeText(again.text, again.encoding) == encoded,
                  "re-encoding a decoded text is not stable");
    }
    if (text.startsWith(u'\uFEFF'))
        return;
    // UTF-16 holds any sequence of code units; UTF-8 holds only valid Unicode, so a text with a
    // lone surrogate (which no decoder of a UTF-8 file produces) cannot come back from it.
    for (const TextEncoding e :
         {TextEncoding::Utf8Bom, TextEncoding::Utf16Le, TextEncoding::Utf16Be}) {
        if (e == TextEncoding::Utf8Bom && !QStringView(text).isValidUtf16())
            continue;
        const DecodedText back = Text::decodeText(Text::encodeText(text, e), acceptUtf8);
        fuzzCheck(back.encoding == e && back.text == text, "a marked text does not read back");
    }
    const QByteArray ansi = Text::unicodeToAnsi(text);
    fuzzCheck(Text::unicodeToAnsi(Text::ansiToUnicode(ansi)) == ansi, "GBK does not read back");
}

// A file without a mark (GBK or UTF-8: one byte for an ASCII letter) held as lines and saved
// with one line edited at its end: the save is the file with the letter put before the first
// line's break, every other byte as it was, the bytes of that line that are no text in the
// file's encoding among them.
void checkLineEdit(const QByteArray& bytes, bool acceptUtf8) {
    const TextLines file = TextLines::decode(bytes, acceptUtf8);
    const bool unmarked =
        file.encoding() == TextEncoding::Ansi || file.encoding() == TextEncoding::Utf8;
    if (file.size() == 0 || !unmarked || bytes.startsWith("\xEF\xBB\xBF"))
        return;
    QList<TextLines::Line> lines = file.lines();
    lines.first().text += u'x';
    const TextLines::Encoded saved = file.encode(lines, file.encoding());
    qsizetype end = 0;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
        ++end;
    // A byte that is no GBK before the letter could join it into another character: the save
    // then writes the line as it reads, or refuses it, but never that other character.
    if (end > 0 && static_cast<unsigned char>(bytes[end - 1]) >= 0x80) {
        fuzzCheck(!saved.ok() ||
                      TextLines::decode(saved.bytes, acceptUtf8).text(0) == lines.first().text,
                  "an edit beside kept bytes saved another text");
        return;
    }
    fuzzCheck(saved.ok(), "an ASCII letter added to a line cannot be saved");
    fuzzCheck(saved.bytes == bytes.left(end) + 'x' + bytes.mid(end),
              "an edit at a line's end changed bytes nobody edited");
}

// The log's line cut: a cut line keeps the start of the line, is no longer than the limit (one
// longer than its note), is not cut again and splits no surrogate pair; an entry keeps at most
// the lines it may.
void checkLineCut(const QString& text, int limit) {
    const QString cut = Log::cutLine(text, limit);
    if (text.size() <= limit) {
        fuzzCheck(cut == text, "a short line was cut");
    } else {
        const qsizetype kept = cut.lastIndexOf(u'…');
        fuzzCheck(kept >= 0 && text.startsWith(QStringView(cut).first(kept)),
                  "a cut line does not keep the start of the line");
        fuzzCheck(limit < 32 || cut.size() <= limit, "a cut line is longer than the limit");
        fuzzCheck(limit < 32 || Log::cutLine(cut, limit) == cut, "a cut line is cut again");
        fuzzCheck(!QStringView(text).isValidUtf16() || QStringView(cut).isValidUtf16(),
                  "the cut split a surrogate pair");
    }
    const int maxLines = limit % 8 + 1;
    fuzzCheck(Log::cutEntry(Text::splitLines(text, false), maxLines).size() <= maxLines,
              "an entry holds more lines than it may");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const int n = input.takeByte() % 64 - 1;
    const std::uint8_t control = input.takeByte();
    const QByteArray bytes = input.rest();
    const QString text = QString::fromUtf8(bytes);
    const QString delimiter = text.left(control % 4);
    const QString source = text.mid(delimiter.size());

    const QString field = GetFieldStr(source, delimiter, n);
    fuzzCheck(field == referenceField(source, delimiter, n),
              "GetFieldStr differs from its contract");
    checkInteger(source);
    checkInteger(field);
    checkReplace(source, delimiter, field);
    checkUrlAndBase64(source, bytes);
    checkCodec(bytes, source, control & 0x10);
    checkLineCut(source, n + 2);
    checkLineEdit(bytes, control & 0x10);
    return 0;
}
