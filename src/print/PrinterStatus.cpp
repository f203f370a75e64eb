#include "print/PrinterStatus.h"

#include <QStringList>

namespace {

constexpr char kDle = 0x10;
constexpr char kEot = 0x04;
constexpr unsigned kFixedMask = 0x93; // bits 0, 1, 4, 7
constexpr unsigned kFixedBits = 0x12; // bits 1 and 4 set

bool bit(unsigned byte, int n) {
    return (byte >> n) & 1u;
}

} // namespace

QByteArray PrinterStatus::request() {
    const char bytes[] = {kDle, kEot, 1, kDle, kEot, 2, kDle, kEot, 4};
    return QByteArray(bytes, sizeof bytes);
}

PrinterStatus PrinterStatus::fromAnswers(const QByteArray& answers) {
    PrinterStatus status;
    status.raw = answers.left(kAnswers);
    for (int i = 0; i < status.answers(); ++i) {
        const auto byte = static_cast<unsigned char>(status.raw.at(i));
        if ((byte & kFixedMask) != kFixedBits) {
            status.wellFormed = false;
            continue;
        }
        switch (i) {
        case 0:
            status.offline = bit(byte, 3);
            break;
        case 1:
            status.coverOpen = bit(byte, 2);
            status.paperOut = status.paperOut || bit(byte, 5);
            status.error = bit(byte, 6);
            break;
        default:
            status.paperNearEnd = bit(byte, 2) || bit(byte, 3);
            status.paperOut = status.paperOut || bit(byte, 5) || bit(byte, 6);
            break;
        }
    }
    return status;
}

QString PrinterStatus::cause() const {
    if (!keepsJob())
        return {};
    QStringList causes;
    if (coverOpen)
        causes << QStringLiteral("打印机盖打开");
    if (paperOut)
        causes << QStringLiteral("打印机缺纸");
    if (error)
        causes << QStringLiteral("打印机出错");
    return causes.join(QStringLiteral("，"));
}

QString PrinterStatus::summary() const {
    if (!wellFormed)
        return QStringLiteral("回答无法识别 (%1)").arg(QString::fromLatin1(raw.toHex(' ')));
    if (answers() == 0)
        return QStringLiteral("没有回答");
    QStringList parts;
    if (keepsJob())
        parts << cause();
    if (paperNearEnd)
        parts << QStringLiteral("纸将用完");
    if (offline && !keepsJob())
        parts << QStringLiteral("离线");
    if (parts.isEmpty())
        parts << QStringLiteral("正常");
    if (answers() < kAnswers)
        parts << QStringLiteral("只回答了 %1 项").arg(answers());
    return parts.join(QStringLiteral("，"));
}
