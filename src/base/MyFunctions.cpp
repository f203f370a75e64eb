/*
 * Stateless text helpers: picking fields, parsing 32-bit integers, replacing, URL encoding,
 * splitting lines and Base64. Input that does not parse, or a field that is not there, shows in
 * the return value as false, the caller's default or an empty string. The URL encoder for text
 * converts to UTF-8, runs the byte encoder and then escapes one more character by replacement.
 */
#include "base/MyFunctions.h"

#include <limits>

// Fields count from 1, and a smaller n also gives the first. For "a,b" with "," the searched copy
// is "a,b,": n = 2 takes the text from 2 to 3, "b"; n = 3 starts at the end and finds nothing.
QString GetFieldStr(const QString& source, const QString& delimiter, int n) {
    if (delimiter.isEmpty())
        return {};
    // Searching a copy with one delimiter appended keeps the result exact even for
    // delimiters whose prefix could join the end of the source.
    const QString s = source + delimiter;
    qsizetype pos = 0;
    for (int i = 1; i < n && pos < s.size(); ++i) {
        const qsizetype at = s.indexOf(delimiter, pos);
        if (at < 0)
            return {};
        pos = at + delimiter.size();
    }
    const qsizetype end = s.indexOf(delimiter, pos);
    return end < 0 ? QString() : s.mid(pos, end - pos);
}

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

// Writes `value` only on success. Leading blanks are skipped, but a trailing one fails the parse,
// as does a sign or prefix without digits.
bool Text::tryStrToInt(const QString& text, std::int32_t& value) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i >= n)
        return false;
    std::uint64_t magnitude = 0;
    // Tested after every digit, so the 64-bit magnitude cannot overflow. The decimal bound is one
    // above the largest positive value to let -2147483648 through; without the minus it is refused
    // below.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : 0x80000000ull;
    for (; i < n; ++i) {
        const int d =
            hex ? hexDigit(text[i])
                : (text[i].isDigit() && text[i].unicode() < 128 ? text[i].unicode() - '0' : -1);
        if (d < 0)
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        if (magnitude > limit)
            return false;
    }
    if (hex) {
        // Hex digits give the bit pattern, not a magnitude: $FFFFFFFF is -1, and -$FFFFFFFF is 1.
        const auto pattern = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
        // Negating INT32_MIN wraps to itself, as the 32-bit pattern does.
        value = negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(pattern))
                         : pattern;
        return true;
    }
    if (!negative &&
        magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    // Widened before negating, because 2147483648 does not fit in 32 signed bits.
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                     : static_cast<std::int32_t>(magnitude);
    return true;
}

std::int32_t Text::strToIntDef(const QString& text, std::int32_t defaultValue) {
    std::int32_t value = 0;
    return Text::tryStrToInt(text, value) ? value : defaultValue;
}

void ReplaceSubStr(QString& text, const QString& find, const QString& replacement, bool all) {
    if (find.isEmpty())
        return;
    qsizetype at = text.indexOf(find);
    if (at < 0)
        return;
    QString result;
    qsizetype rest = 0;
    // The search goes on in the source behind each match, so a replacement that contains `find` is
    // not replaced again.
    while (at >= 0) {
        result += QStringView(text).mid(rest, at - rest);
        result += replacement;
        rest = at + find.size();
        if (!all)
            break;
        at = text.indexOf(find, rest);
    }
    result += QStringView(text).mid(rest);
    text = result;
}

QByteArray URLEncodeBytes(const QByteArray& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // A zero byte ends the input; whatever follows it is dropped.
        if (b == 0)
            break;
        const bool alnum =
            (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
        if (alnum || (b < 128 && std::char_traits<char>::find("!$'()*-.@_", 10, ch))) {
            out += ch;
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

QString URLEncodeUTF8(const QString& text) {
    QString encoded = QString::fromLatin1(URLEncodeBytes(text.toUtf8()));
    // The byte encoder lets @ through, so it is escaped here.
    ReplaceSubStr(encoded, QStringLiteral("@"), QStringLiteral("%40"), true);
    return encoded;
}

QStringList Text::splitLines(const QString& text, bool closingBreakEndsText) {
    // Not split with a regular expression: it matches nothing in text that is not valid UTF-16
    // (a lone surrogate read from a UTF-16 file), which would join every line into one.
    QString unified = text;
    // The pair goes first; otherwise "a\r\nb" would become three lines, with an empty one between.
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = unified.split(u'\n');
    // The split gives at least one element, so last() is valid even for empty text. Only one empty
    // line goes: "a\n\n" keeps "a" and "".
    if (closingBreakEndsText && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString Base64EncodeBytes(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray Base64DecodeBytes(const QString& text) {
    return QByteArray::fromBase64(text.toLatin1());
}
