#include "base/TextCodec.h"

#include "base/SystemError.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>

Recoder::Recoder(const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        m_error = QStringLiteral("无法从 %1 转换到 %2 : %3")
                      .arg(QLatin1String(from), QLatin1String(to), SystemError::text(errno));
        return;
    }
    m_cd = cd;
}

Recoder::~Recoder() {
    if (m_cd)
        iconv_close(static_cast<iconv_t>(m_cd));
}

RecodedBytes Recoder::convert(const QByteArray& input, const QByteArray& replacement, int skipBytes,
                              QByteArray* failed) {
    if (!m_cd)
        return {{}, m_error};
    const auto cd = static_cast<iconv_t>(m_cd);
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // a fresh shift state for each text
    RecodedBytes result;
    QByteArray& out = result.bytes;
    out.reserve(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - outLeft));
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (a truncated sequence at the end): replace and go on.
        out += replacement;
        const size_t skip = std::min(static_cast<size_t>(skipBytes), inLeft);
        if (failed)
            failed->append(in, static_cast<qsizetype>(skip));
        in += skip;
        inLeft -= skip;
    }
    return result;
}

// The two GBK conversions stay open for the thread's life. glibc unloads a code page's module
// soon after its last conversion is closed, so opening one for each text loaded and unloaded the
// modules again whenever the two directions took turns (about 100 us a pair of texts). A
// conversion keeps a shift state and must not be shared between threads: one per thread.
Recoder& Text::gbkDecoder() {
    thread_local Recoder recoder("GBK", "UTF-16LE");
    return recoder;
}

Recoder& Text::gbkEncoder() {
    thread_local Recoder recoder("UTF-32LE", "GBK");
    return recoder;
}

RecodedBytes Text::recode(const QByteArray& input, const char* from, const char* to,
                          const QByteArray& replacement, int skipBytes) {
    Recoder recoder(from, to);
    return recoder.convert(input, replacement, skipBytes);
}

namespace {

// Hands a failed conversion's reason to the caller that asked for it.
QByteArray bytesOrError(RecodedBytes recoded, QString* error) {
    if (!recoded.ok() && error)
        *error = recoded.error;
    return std::move(recoded.bytes);
}

} // namespace

QString Text::ansiToUnicode(const QByteArray& bytes, QString* error) {
    const QByteArray utf16 =
        bytesOrError(gbkDecoder().convert(bytes, QByteArray("\xFD\xFF", 2), 1), error);
    return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
}

QByteArray Text::unicodeToAnsi(const QString& text, QString* error) {
    // UTF-32 input lets a character outside the BMP be skipped as one unit.
    const QList<uint> ucs4 = text.toUcs4();
    const QByteArray input(reinterpret_cast<const char*>(ucs4.constData()),
                           ucs4.size() * qsizetype(sizeof(uint)));
    return bytesOrError(gbkEncoder().convert(input, QByteArray("?"), 4), error);
}

QString Text::decodeUnicode(QByteArrayView bytes, TextEncoding encoding) {
    // Qt's decoders (QString::fromUtf8 too) skip a mark at the start of their input; after the
    // file's one mark a U+FEFF is text (the writer puts one mark before the text), so it is kept.
    const QStringConverter::Encoding qtEncoding =
        encoding == TextEncoding::Utf16Le   ? QStringConverter::Utf16LE
        : encoding == TextEncoding::Utf16Be ? QStringConverter::Utf16BE
                                            : QStringConverter::Utf8;
    QStringDecoder decoder(qtEncoding, QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

TextEncoding Text::detectEncoding(const QByteArray& bytes, bool acceptUtf8) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return TextEncoding::Utf8Bom;
    if (bytes.startsWith("\xFF\xFE"))
        return TextEncoding::Utf16Le;
    if (bytes.startsWith("\xFE\xFF"))
        return TextEncoding::Utf16Be;
    if (acceptUtf8) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        [[maybe_unused]] const QString text = decoder(bytes);
        if (!decoder.hasError())
            return TextEncoding::Utf8;
    }
    return TextEncoding::Ansi;
}

QByteArray Text::byteOrderMark(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8Bom:
        return QByteArrayLiteral("\xEF\xBB\xBF");
    case TextEncoding::Utf16Le:
        return QByteArrayLiteral("\xFF\xFE");
    case TextEncoding::Utf16Be:
        return QByteArrayLiteral("\xFE\xFF");
    case TextEncoding::Ansi:
    case TextEncoding::Utf8:
        break;
    }
    return {};
}

QString Text::encodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Ansi:
        return QStringLiteral("GBK");
    case TextEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case TextEncoding::Utf8Bom:
        return QStringLiteral("UTF-8 (带BOM)");
    case TextEncoding::Utf16Le:
        return QStringLiteral("UTF-16 (带BOM)");
    case TextEncoding::Utf16Be:
        return QStringLiteral("UTF-16BE (带BOM)");
    }
    return {};
}

DecodedText Text::decodeText(const QByteArray& bytes, bool acceptUtf8) {
    const TextEncoding encoding = detectEncoding(bytes, acceptUtf8);
    if (encoding != TextEncoding::Ansi)
        return {
            decodeUnicode(QByteArrayView(bytes).sliced(byteOrderMark(encoding).size()), encoding),
            encoding,
            {}};
    QString error;
    QString text = Text::ansiToUnicode(bytes, &error);
    return {std::move(text), TextEncoding::Ansi, std::move(error)};
}

QByteArray Text::encodeText(const QString& text, TextEncoding encoding, QString* error) {
    switch (encoding) {
    case TextEncoding::Ansi:
        return Text::unicodeToAnsi(text, error);
    case TextEncoding::Utf8:
    case TextEncoding::Utf8Bom:
        return byteOrderMark(encoding) + text.toUtf8();
    case TextEncoding::Utf16Le: {
        QStringEncoder encoder(QStringEncoder::Utf16LE);
        return byteOrderMark(encoding) + QByteArray(encoder(text));
    }
    case TextEncoding::Utf16Be: {
        QStringEncoder encoder(QStringEncoder::Utf16BE);
        return byteOrderMark(encoding) + QByteArray(encoder(text));
    }
    }
    return {};
}
