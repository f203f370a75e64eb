#include "base/TextLines.h"

#include "base/FileWrite.h"

#include <QHash>
#include <QSet>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr char32_t kCr = 0x0D;
constexpr char32_t kLf = 0x0A;

bool isUtf16(TextEncoding encoding) {
    return encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be;
}

// The code unit at `i` of a file's bytes (one byte, or two in UTF-16).
char32_t unitAt(const QByteArray& bytes, qsizetype i, TextEncoding encoding) {
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    if (encoding == TextEncoding::Utf16Le)
        return byte(i) | (char32_t(byte(i + 1)) << 8);
    if (encoding == TextEncoding::Utf16Be)
        return (char32_t(byte(i)) << 8) | byte(i + 1);
    return byte(i);
}

// CR LF in the code units of `encoding`.
QByteArray crLf(TextEncoding encoding) {
    if (encoding == TextEncoding::Utf16Le)
        return QByteArray("\r\0\n\0", 4);
    if (encoding == TextEncoding::Utf16Be)
        return QByteArray("\0\r\0\n", 4);
    return QByteArrayLiteral("\r\n");
}

// A line break of a file in `from` written in `to`: CR LF, LF or CR as it was.
QByteArray recodeBreak(const QByteArray& lineBreak, TextEncoding from, TextEncoding to) {
    if (from == to)
        return lineBreak;
    const qsizetype unit = isUtf16(from) ? 2 : 1;
    const QByteArray both = crLf(to);
    const qsizetype targetUnit = both.size() / 2;
    QByteArray out;
    for (qsizetype i = 0; i + unit <= lineBreak.size(); i += unit)
        out += both.mid(unitAt(lineBreak, i, from) == kCr ? 0 : targetUnit, targetUnit);
    return out;
}

// Encodes single lines in one encoding, collecting the characters it cannot hold.
class LineEncoder final {
public:
    explicit LineEncoder(TextEncoding encoding)
        : m_encoding(encoding) {
        if (encoding == TextEncoding::Ansi)
            m_gbk = &Text::gbkEncoder();
    }

    [[nodiscard]] QString error() const { return m_gbk ? m_gbk->error() : QString(); }
    // How many texts so far held a character the encoding lacks.
    [[nodiscard]] int failures() const { return m_failures; }

    QByteArray encode(const QString& text, QString& unencodable, QSet<char32_t>& seen) {
        switch (m_encoding) {
        case TextEncoding::Ansi:
            return encodeAnsi(text, unencodable, seen);
        case TextEncoding::Utf8:
        case TextEncoding::Utf8Bom:
            return text.toUtf8();
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be: {
            QStringEncoder encoder(m_encoding == TextEncoding::Utf16Le ? QStringEncoder::Utf16LE
                                                                       : QStringEncoder::Utf16BE);
            return encoder(text);
        }
        }
        return {};
    }

private:
    QByteArray encodeAnsi(const QString& text, QString& unencodable, QSet<char32_t>& seen) {
        // UTF-32 input lets a character outside the BMP be skipped as one unit.
        const QList<uint> ucs4 = text.toUcs4();
        const QByteArray input(reinterpret_cast<const char*>(ucs4.constData()),
                               ucs4.size() * qsizetype(sizeof(uint)));
        QByteArray failed;
        RecodedBytes recoded = m_gbk->convert(input, QByteArray("?"), 4, &failed);
        if (!failed.isEmpty())
            ++m_failures;
        for (qsizetype i = 0; i + 4 <= failed.size(); i += 4) {
            char32_t c = 0;
            std::memcpy(&c, failed.constData() + i, 4);
            if (!seen.contains(c)) {
                seen.insert(c);
                unencodable += QString::fromUcs4(&c, 1);
            }
        }
        return std::move(recoded.bytes);
    }

    TextEncoding m_encoding;
    Recoder* m_gbk = nullptr;
    int m_failures = 0;
};

constexpr QChar kReplacement(0xFFFD);

// For each U+FFFD of `text`, in order: which U+FFFD of `old` it is (counting from 0), when it
// stands in the part that an edit from `old` to `text` left as it was (the common start or the
// common end); -1 for one typed or pasted.
QList<qsizetype> keptReplacements(const QString& text, const QString& old) {
    const qsizetype most = std::min(text.size(), old.size());
    qsizetype prefix = 0;
    while (prefix < most && text[prefix] == old[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < most - prefix && text[text.size() - 1 - suffix] == old[old.size() - 1 - suffix])
        ++suffix;
    // The ordinal of each U+FFFD of `old` by its position.
    QHash<qsizetype, qsizetype> ordinalAt;
    for (qsizetype i = 0, n = 0; i < old.size(); ++i)
        if (old[i] == kReplacement)
            ordinalAt.insert(i, n++);
    QList<qsizetype> kept;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != kReplacement)
            continue;
        qsizetype oldPosition = -1;
        if (i < prefix)
            oldPosition = i;
        else if (i >= text.size() - suffix)
            oldPosition = i - text.size() + old.size();
        kept.append(ordinalAt.value(oldPosition, -1));
    }
    return kept;
}

// A new or changed line to be encoded, with what it came from.
struct ChangedLine {
    const QString& text;
    const QString* sourceText; // null for a new line
    QByteArray undecodable;    // the source line's bytes read as U+FFFD (GBK)
    bool sourceLossy = false;
    bool keepsBytes = false; // written in the source's GBK: undecodable bytes can go back
};

// The line's bytes. The U+FFFD that stand where they stood in a lossy source line are its
// undecodable bytes: written back as those bytes where the encoding is the file's GBK, else
// the line is `altered` (they become U+FFFD in the file).
QByteArray encodeChanged(const ChangedLine& line, LineEncoder& encoder, QString& unencodable,
                         QSet<char32_t>& seen, bool& altered) {
    if (!line.sourceText || !line.sourceLossy)
        return encoder.encode(line.text, unencodable, seen);
    const QList<qsizetype> kept = keptReplacements(line.text, *line.sourceText);
    const bool anyKept =
        std::any_of(kept.cbegin(), kept.cend(), [](qsizetype k) { return k >= 0; });
    const bool bytesKnown = line.undecodable.size() == line.sourceText->count(kReplacement);
    if (!anyKept || !line.keepsBytes || !bytesKnown) {
        altered = anyKept;
        return encoder.encode(line.text, unencodable, seen);
    }
    QByteArray out;
    qsizetype start = 0;
    qsizetype replacement = 0;
    for (qsizetype i = 0; i < line.text.size(); ++i) {
        if (line.text[i] != kReplacement)
            continue;
        out += encoder.encode(line.text.mid(start, i - start), unencodable, seen);
        const qsizetype k = kept[replacement++];
        out += k >= 0 ? line.undecodable.mid(k, 1)
                      : encoder.encode(QString(kReplacement), unencodable, seen);
        start = i + 1;
    }
    out += encoder.encode(line.text.mid(start), unencodable, seen);
    // A kept byte may join the text typed beside it into another GBK character (a lead byte
    // before an ASCII letter): then the bytes are not the line the operator sees, and the line
    // is encoded as it reads, named as altered.
    if (Text::ansiToUnicode(out) != line.text) {
        altered = true;
        return encoder.encode(line.text, unencodable, seen);
    }
    return out;
}

} // namespace

TextLines TextLines::decode(const QByteArray& bytes, bool acceptUtf8, QString* error) {
    TextLines result;
    result.m_encoding = Text::detectEncoding(bytes, acceptUtf8);
    const TextEncoding encoding = result.m_encoding;
    const qsizetype unit = isUtf16(encoding) ? 2 : 1;
    Recoder* gbk = nullptr;
    if (encoding == TextEncoding::Ansi) {
        gbk = &Text::gbkDecoder();
        if (!gbk->error().isEmpty()) {
            if (error)
                *error = gbk->error();
            return TextLines();
        }
    }
    const auto decodeLine = [&](const QByteArray& line, const QByteArray& lineBreak) {
        SourceLine source{{}, line, lineBreak, {}, false};
        if (encoding == TextEncoding::Ansi) {
            // Each byte that is no GBK becomes one U+FFFD, and is kept to be written back.
            const QByteArray utf16 =
                gbk->convert(line, QByteArray("\xFD\xFF", 2), 1, &source.undecodable).bytes;
            source.text =
                QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
            source.lossy = !source.undecodable.isEmpty();
            return source;
        }
        // A U+FEFF at the start of a line after the file's own mark is text.
        source.text = Text::decodeUnicode(line, encoding);
        if (source.text.contains(kReplacement)) {
            QString unencodable;
            QSet<char32_t> seen;
            source.lossy = LineEncoder(encoding).encode(source.text, unencodable, seen) != line;
        }
        return source;
    };

    const qsizetype end = bytes.size();
    qsizetype start = Text::byteOrderMark(encoding).size();
    qsizetype i = start;
    bool breakSeen = false;
    result.m_endsWithBreak = true; // an empty file: lines typed into it end in breaks
    while (i + unit <= end) {
        const char32_t c = unitAt(bytes, i, encoding);
        if (c != kCr && c != kLf) {
            i += unit;
            continue;
        }
        qsizetype breakEnd = i + unit;
        if (c == kCr && breakEnd + unit <= end && unitAt(bytes, breakEnd, encoding) == kLf)
            breakEnd += unit;
        const QByteArray lineBytes = bytes.mid(start, i - start);
        const QByteArray lineBreak = bytes.mid(i, breakEnd - i);
        if (!breakSeen) {
            result.m_break = lineBreak;
            breakSeen = true;
        }
        result.m_lines.append(decodeLine(lineBytes, lineBreak));
        start = i = breakEnd;
    }
    if (start < end) { // a last line without a break (an odd UTF-16 byte stays part of it)
        const QByteArray lineBytes = bytes.mid(start);
        result.m_lines.append(decodeLine(lineBytes, QByteArray()));
        result.m_endsWithBreak = false;
    }
    if (!breakSeen)
        result.m_break = crLf(encoding);
    return result;
}

QStringList TextLines::texts() const {
    QStringList texts;
    texts.reserve(m_lines.size());
    for (const SourceLine& line : m_lines)
        texts.append(line.text);
    return texts;
}

QList<TextLines::Line> TextLines::lines() const {
    QList<Line> lines;
    lines.reserve(m_lines.size());
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        lines.append({m_lines[i].text, i});
    return lines;
}

TextLines::Encoded TextLines::encode(const QStringList& lines, TextEncoding encoding) const {
    QList<Line> unsourced;
    unsourced.reserve(lines.size());
    for (const QString& text : lines)
        unsourced.append({text, -1});
    return encode(unsourced, encoding);
}

TextLines::Encoded TextLines::encode(const QList<Line>& lines, TextEncoding encoding) const {
    Encoded result;
    const bool sameEncoding = encoding == m_encoding;
    const QByteArray newBreak = recodeBreak(m_break, m_encoding, encoding);
    std::vector<bool> used(static_cast<size_t>(m_lines.size()), false);
    // Lines without a source of the same text find one by text, in the file's order.
    QHash<QString, QList<qsizetype>> byText;
    bool byTextBuilt = false;
    const auto sourceOf = [&](const Line& line) -> qsizetype {
        if (!sameEncoding)
            return -1;
        const qsizetype s = line.source;
        if (s >= 0 && s < m_lines.size())
            return !used[size_t(s)] && m_lines[s].text == line.text ? s : -1;
        if (!byTextBuilt) {
            for (qsizetype i = 0; i < m_lines.size(); ++i)
                byText[m_lines[i].text].append(i);
            byTextBuilt = true;
        }
        QList<qsizetype>& candidates = byText[line.text];
        while (!candidates.isEmpty() && used[size_t(candidates.first())])
            candidates.removeFirst();
        return candidates.isEmpty() ? -1 : candidates.first();
    };

    LineEncoder encoder(encoding);
    if (!encoder.error().isEmpty()) {
        result.error = encoder.error();
        return result;
    }
    QSet<char32_t> seen;
    QByteArray& out = result.bytes;
    out = Text::byteOrderMark(encoding);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        const qsizetype s = sourceOf(lines[i]);
        QByteArray lineBreak;
        if (s >= 0) {
            used[size_t(s)] = true;
            out += m_lines[s].bytes;
            lineBreak = m_lines[s].lineBreak;
        } else {
            const qsizetype own = lines[i].source;
            const SourceLine* source = own >= 0 && own < m_lines.size() ? &m_lines[own] : nullptr;
            const int failuresBefore = encoder.failures();
            bool altered = false;
            const ChangedLine changed{lines[i].text, source ? &source->text : nullptr,
                                      source ? source->undecodable : QByteArray(),
                                      source && source->lossy,
                                      encoding == m_encoding && encoding == TextEncoding::Ansi};
            out += encodeChanged(changed, encoder, result.unencodable, seen, altered);
            if (encoder.failures() != failuresBefore)
                result.unencodableLines.append(i);
            if (altered)
                result.alteredLines.append(i);
            // A changed line keeps the break it had (in another encoding as well).
            if (source)
                lineBreak = recodeBreak(source->lineBreak, m_encoding, encoding);
        }
        if (last && !m_endsWithBreak)
            continue;
        out += lineBreak.isEmpty() ? newBreak : lineBreak;
    }
    if (!result.unencodable.isEmpty())
        out.clear();
    return result;
}

bool TextLines::save(const QString& path, const QList<Line>& lines, TextEncoding encoding,
                     QString* error) const {
    const Encoded encoded = encode(lines, encoding);
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = path + QStringLiteral(": ") + reason;
        return false;
    };
    if (!encoded.error.isEmpty())
        return fail(encoded.error);
    if (!encoded.unencodable.isEmpty())
        return fail(QStringLiteral("%1 不能保存这些字符 : %2")
                        .arg(Text::encodingName(encoding), encoded.unencodable));
    return Files::writeWholeThroughLink(path, encoded.bytes, error);
}

QString TextLines::unencodableIn(const QString& text, TextEncoding encoding) {
    LineEncoder encoder(encoding);
    QString unencodable;
    QSet<char32_t> seen;
    [[maybe_unused]] const QByteArray bytes = encoder.encode(text, unencodable, seen);
    return unencodable;
}
