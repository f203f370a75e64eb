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
    // Set when the code page could not be had (the text is then empty and must not be used).
    QString error;
};

// The bytes of a conversion between two of iconv's encodings, or why it could not be set up.
struct RecodedBytes {
    QByteArray bytes;
    QString error;
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

namespace Text {

// Converts `input` from one iconv encoding to another, writing `replacement` for each sequence
// that cannot be converted and skipping `skipBytes` input bytes there. An encoding the system
// does not have is an error, never an empty result that looks like an empty text.
[[nodiscard]] RecodedBytes recode(const QByteArray& input, const char* from, const char* to,
                                  const QByteArray& replacement, int skipBytes);

// GBK bytes to text; a byte sequence that is not GBK becomes U+FFFD. Without the code page the
// text is empty and `error` (when given) says why.
[[nodiscard]] QString ansiToUnicode(const QByteArray& bytes, QString* error = nullptr);

// Text to GBK bytes; a character that GBK lacks becomes "?". Without the code page the bytes are
// empty and `error` (when given) says why.
[[nodiscard]] QByteArray unicodeToAnsi(const QString& text, QString* error = nullptr);

// Decodes by the byte-order mark; without one as GBK, or (acceptUtf8) as UTF-8 when the bytes
// are valid UTF-8.
[[nodiscard]] DecodedText decodeText(const QByteArray& bytes, bool acceptUtf8 = false);

// Encodes in `encoding`, writing its byte-order mark where it has one; `error` as for
// unicodeToAnsi.
[[nodiscard]] QByteArray encodeText(const QString& text, TextEncoding encoding,
                                    QString* error = nullptr);
} // namespace Text
