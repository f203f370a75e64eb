#pragma once

#include <QByteArray>
#include <QString>

// The one place that knows the system's ANSI code page (GBK, code page 936) and byte-order
// marks. Files without a mark are the shops' GBK files; files with one keep their encoding.

enum class TextEncoding {
    Ansi,    // GBK, no byte-order mark
    Utf8,    // UTF-8 without a mark (read only where a caller accepts it)
    Utf8Bom, // UTF-8 with EF BB BF
    Utf16Le, // UTF-16 little-endian with FF FE
    Utf16Be, // UTF-16 big-endian with FE FF
};

struct DecodedText {
    QString text;
    TextEncoding encoding = TextEncoding::Ansi;
};

namespace Text {

// GBK bytes to text; a byte sequence that is not GBK becomes U+FFFD.
[[nodiscard]] QString ansiToUnicode(const QByteArray& bytes);

// Text to GBK bytes; a character that GBK lacks becomes "?".
[[nodiscard]] QByteArray unicodeToAnsi(const QString& text);

// Decodes by the byte-order mark; without one as GBK, or (acceptUtf8) as UTF-8 when the bytes
// are valid UTF-8.
[[nodiscard]] DecodedText decodeText(const QByteArray& bytes, bool acceptUtf8 = false);

// Encodes in `encoding`, writing its byte-order mark where it has one.
[[nodiscard]] QByteArray encodeText(const QString& text, TextEncoding encoding);
} // namespace Text
