/*
 * Turns message texts into the bytes of a frame and back, and gives command types the text forms
 * that lists, names and log lines share. A text to send passes through encodePayload() and then
 * encodeFrame(); decodeHeader() and decodePayload() undo the two steps on the receiving side. None
 * of the functions keeps state, so the password comes in with each call.
 */
#include "wanxiang/WanXiangFrame.h"

#include "base/MyFunctions.h"
#include "wanxiang/DesCbc.h"

#include <QtEndian>

namespace WanXiang {

namespace {

void putWord(QByteArray& frame, std::uint32_t value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    frame.append(bytes, 4);
}

// Reads 4 bytes from `offset` on without a bounds check, so the caller must hold them all; the
// address need not be aligned.
std::uint32_t wordAt(const char* bytes, int offset) {
    return qFromLittleEndian<std::uint32_t>(bytes + offset);
}

} // namespace

QByteArray encodeFrame(std::uint32_t client, std::uint32_t type, std::uint32_t counter,
                       const QByteArray& payload) {
    QByteArray frame;
    frame.reserve(kHeaderSize + payload.size());
    putWord(frame, kMagic);
    // Counts the payload alone, not the 20 header bytes: the reader waits for exactly this many
    // bytes after the header.
    putWord(frame, static_cast<std::uint32_t>(payload.size()));
    putWord(frame, client);
    putWord(frame, type);
    putWord(frame, counter);
    frame.append(payload);
    return frame;
}

FrameHeader decodeHeader(const char* bytes) {
    return {wordAt(bytes, 0), wordAt(bytes, 4), wordAt(bytes, 8), wordAt(bytes, 12),
            wordAt(bytes, 16)};
}

QByteArray encodePayload(const QString& info, const QString& password) {
    // A heartbeat has no text, so its frame is a bare header with length 0.
    if (info.isEmpty())
        return {};
    return EncryStr(info.toUtf8(), password, password).toLatin1();
}

QString decodePayload(const QByteArray& payload, const QString& password) {
    QString text = Des::trimControls(QString::fromLatin1(payload));
    ReplaceSubStr(text, QStringLiteral("\n"), QString(), true);
    // The abort flag is what makes plain text recognisable: without it Qt skips characters foreign
    // to Base64, and the remains would be deciphered into nonsense.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return text;
    return DecryStr(*decoded, password, password);
}

QString loginText(const QString& token) {
    return QStringLiteral("{\"company_token\":\"") + token + QStringLiteral("\"}");
}

QString secretMask() {
    return QStringLiteral("******");
}

QString typeHex(std::uint32_t type) {
    return QStringLiteral("%1").arg(type, 2, 16, QLatin1Char('0')).toUpper();
}

QString infoName(const QString& hex, std::uint32_t number) {
    return hex + u'-' + QString::number(number);
}

bool typeListed(const QString& hex, const QString& list) {
    // The added commas let the last entry match and keep a shorter type from matching the start of
    // a longer one: "8083," is found in "804A,8083,", while "80," is not.
    return QString(list + u',').contains(QString(hex + u','), Qt::CaseSensitive);
}

bool tryCommandType(const QString& text, std::uint32_t& type) {
    std::int32_t value = 0;
    if (Text::tryStrToInt(text, value)) {
        type = static_cast<std::uint32_t>(value);
        return true;
    }
    // Decimals from 2^31 on: the unsigned reading of the same 32 bits. Blanks may lead, as
    // for every integer of a frame.
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (i < text.size() && text[i] == u'+')
        ++i;
    // At most ten digits, leading zeros included, so the sum below stays under 10^10 and cannot
    // overflow 64 bits before the range check. 4294967295 passes as 0xFFFFFFFF, 4294967296 is
    // refused, and `type` stays untouched on refusal.
    if (i == text.size() || text.size() - i > 10)
        return false;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i].unicode() - u'0');
    }
    if (magnitude > 0xFFFFFFFFull)
        return false;
    type = static_cast<std::uint32_t>(magnitude);
    return true;
}

QString shownText(const QString& text, qsizetype maxChars) {
    if (text.size() <= maxChars)
        return text;
    return text.left(maxChars) +
           QStringLiteral("…（另有 %1 个字符未显示）").arg(text.size() - maxChars);
}

QStringList hexDumpLines(const QByteArray& bytes) {
    QStringList lines;
    for (qsizetype start = 0; start < bytes.size(); start += 16) {
        QString line;
        for (const char byte : bytes.mid(start, 16))
            line += QStringLiteral("%1 ")
                        .arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0'))
                        .toUpper();
        lines.append(line);
    }
    return lines;
}

} // namespace WanXiang
