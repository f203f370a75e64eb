#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// The shared text helpers: every frame, reply and print script in the agent is taken apart
// with these. They hold no state and may be called from any thread.

// Field n (counting from 1; n <= 1 gives field 1) of `source` split at `delimiter`.
// A field beyond the last one, and every field of an empty delimiter, is the empty text.
// Matching is exact and case-sensitive.
[[nodiscard]] QString GetFieldStr(const QString& source, const QString& delimiter, int n);

// Replaces the first (all = false) or every occurrence of `find` in `text`. Text brought in by
// a replacement is never searched again; an empty `find` changes nothing.
void ReplaceSubStr(QString& text, const QString& find, const QString& replacement, bool all);

// Percent-encoding of the bytes up to the first zero byte: letters, digits and ! $ ' ( ) * - .
// @ _ stay, the blank becomes "+", every other byte "%XX" (upper-case hexadecimal).
[[nodiscard]] QByteArray URLEncodeBytes(const QByteArray& bytes);

// URLEncodeBytes of the UTF-8 form, with "@" escaped as "%40" as well.
[[nodiscard]] QString URLEncodeUTF8(const QString& text);

// Standard Base64 (RFC 4648) with padding and without line breaks.
[[nodiscard]] QString Base64EncodeBytes(const QByteArray& bytes);
[[nodiscard]] QByteArray Base64DecodeBytes(const QString& text);

// Helpers of our own beside the shared ones.
namespace Text {

// Integer conversion with a default: leading blanks, an optional sign, then decimal digits or
// hexadecimal digits after "$", "x", "X", "0x" or "0X", running to the end of the text and
// fitting 32 bits (eight hexadecimal digits are the 32-bit pattern: "$FFFFFFFF" is -1).
// Anything else, the empty text included, gives `defaultValue`.
[[nodiscard]] std::int32_t strToIntDef(const QString& text, std::int32_t defaultValue);

// The same conversion without a default: false when `text` is not an integer.
[[nodiscard]] bool tryStrToInt(const QString& text, std::int32_t& value);

// The lines of a text: CR LF, CR and LF each end a line. A closing line break starts no line
// when `closingBreakEndsText` (a file's last line); the empty text has no lines then.
[[nodiscard]] QStringList splitLines(const QString& text, bool closingBreakEndsText);

} // namespace Text
