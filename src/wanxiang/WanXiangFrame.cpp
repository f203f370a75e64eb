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

std::uint32_t wordAt(const char* bytes, int offset) {
    return qFromLittleEndian<std::uint32_t>(bytes + offset);
}

} // namespace

QByteArray encodeFrame(std::uint32_t client, std::uint32_t type, std::uint32_t counter,
                       const QByteArray& payload) {
    QByteArray frame;
    frame.reserve(kHeaderSize + payload.size());
    putWord(frame, kMagic);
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
    if (info.isEmpty())
        return {};
    return EncryStr(info.toUtf8(), password, password).toLatin1();
}

QString decodePayload(const QByteArray& payload, const QString& password) {
    QString text = Des::trimControls(QString::fromLatin1(payload));
    ReplaceSubStr(text, QStringLiteral("\n"), QString(), true);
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

bool typeListed(const QString& hex, const QString& list) {
    return QString(list + u',').contains(QString(hex + u','), Qt::CaseSensitive);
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
