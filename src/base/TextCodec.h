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

// One iconv conversion kept open for many texts (a file's lines), so that each line does not
// pay for setting the code page up again.
class Recoder final {
public:
    Recoder(const char* from, const char* to);
    ~Recoder();
    Recoder(const Recoder&) = delete;
    Recoder& operator=(const Recoder&) = delete;

    // Empty when the conversion could be set up.
    [[nodiscard]] const QString& error() const { return m_error; }
    // As Text::recode; the input sequences that could not be converted are appended to `failed`
    // (when given), `skipBytes` bytes each.
    [[nodiscard]] RecodedBytes convert(const QByteArray& input, const QByteArray& replacement,
                                       int skipBytes, QByteArray* failed = nullptr);

private:
    void* m_cd = nullptr;
    QString m_error;
};

namespace Text {

// The thread's two GBK conversions (GBK to UTF-16LE, UTF-32LE to GBK), open for the thread's
// life; each convert() starts afresh.
[[nodiscard]] Recoder& gbkDecoder();
[[nodiscard]] Recoder& gbkEncoder();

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

// The encoding of a file's bytes: by its byte-order mark; without one GBK, or (acceptUtf8) UTF-8
// when the bytes are valid UTF-8. Script files are read with acceptUtf8 (by the editor and
// zeb-render alike), config.ini without.
[[nodiscard]] TextEncoding detectEncoding(const QByteArray& bytes, bool acceptUtf8);
// The byte-order mark of `encoding` (empty for Ansi and Utf8).
[[nodiscard]] QByteArray byteOrderMark(TextEncoding encoding);
// A name of the encoding for the operator ("GBK", "UTF-8 (带BOM)" ...).
[[nodiscard]] QString encodingName(TextEncoding encoding);

// Decodes UTF-8 or UTF-16 (`encoding`, not Ansi) bytes that follow the byte-order mark, if any.
// A U+FEFF at their start is text and is kept.
[[nodiscard]] QString decodeUnicode(QByteArrayView bytes, TextEncoding encoding);

// Decodes by detectEncoding.
[[nodiscard]] DecodedText decodeText(const QByteArray& bytes, bool acceptUtf8 = false);

// Encodes in `encoding`, writing its byte-order mark where it has one; `error` as for
// unicodeToAnsi.
[[nodiscard]] QByteArray encodeText(const QString& text, TextEncoding encoding,
                                    QString* error = nullptr);
} // namespace Text
