/*
 * Builds the status query and turns the bytes that come back into fault flags and operator text.
 * read() filters out flow control and status blocks and hands what remains to judge(), which takes
 * a byte's meaning from how many answers came before it. Progress is kept in the object, so a
 * reply may arrive in pieces over several read() calls.
 */
#include "print/PrinterStatus.h"

#include <QStringList>

namespace {

constexpr char kDle = 0x10;
constexpr char kEot = 0x04;
constexpr unsigned kXon = 0x11;
constexpr unsigned kXoff = 0x13;
constexpr unsigned kFormMask = 0x93;   // bits 0, 1, 4, 7
constexpr unsigned kAnswerForm = 0x12; // 0xx1xx10
constexpr unsigned kBlockForm = 0x10;  // 0xx1xx00, the first byte of an automatic status block
constexpr int kBlockBytes = 4;

bool bit(unsigned byte, int n) {
    return (byte >> n) & 1u;
}

} // namespace

QByteArray PrinterStatus::request() {
    const char bytes[] = {kDle, kEot, 1, kDle, kEot, 2, kDle, kEot, 4};
    // The length is passed because the array has no terminating zero.
    return QByteArray(bytes, sizeof bytes);
}

PrinterStatus PrinterStatus::fromBytes(const QByteArray& bytes) {
    PrinterStatus status;
    status.read(bytes);
    return status;
}

void PrinterStatus::read(const QByteArray& bytes) {
    for (const char c : bytes) {
        if (answers() == kAnswers)
            return;
        const auto byte = static_cast<unsigned char>(c);
        // The rest of a block is skipped whatever its value, so a 0x12 inside it is not taken for
        // an answer.
        if (m_blockBytesLeft > 0) {
            --m_blockBytesLeft;
        } else if ((byte & kFormMask) == kBlockForm) {
            m_blockBytesLeft = kBlockBytes - 1;
        } else if (byte != kXon && byte != kXoff) {
            judge(byte);
        }
    }
}

void PrinterStatus::judge(unsigned answer) {
    const int n = answers();
    // Stored before the form check, so an unreadable byte still uses up its turn: after 0x12 0xFF,
    // the next byte is judged as the third answer.
    raw.append(static_cast<char>(answer));
    if ((answer & kFormMask) != kAnswerForm) {
        ++unreadable;
        return;
    }
    switch (n) {
    case 0:
        offline = bit(answer, 3) || bit(answer, 5);
        break;
    case 1:
        coverOpen = bit(answer, 2);
        // Two answers report paper, so neither may clear the flag: 0x32 here sets it and a
        // following 0x12 leaves it set.
        paperOut = paperOut || bit(answer, 5);
        error = bit(answer, 6);
        break;
    default:
        paperNearEnd = bit(answer, 2) || bit(answer, 3);
        paperOut = paperOut || bit(answer, 5) || bit(answer, 6);
        break;
    }
}

QString PrinterStatus::cause() const {
    // A printer with its cover open or without paper is off line too; off line is the cause
    // only when it gives no other.
    QStringList causes;
    if (coverOpen)
        causes << QStringLiteral("打印机盖打开");
    if (paperOut)
        causes << QStringLiteral("打印机缺纸");
    if (error)
        causes << QStringLiteral("打印机出错");
    if (causes.isEmpty() && offline)
        causes << QStringLiteral("打印机离线");
    return causes.join(QStringLiteral("，"));
}

QString PrinterStatus::summary() const {
    if (answers() == 0)
        return QStringLiteral("没有回答");
    QStringList parts;
    if (keepsJob())
        parts << cause();
    if (paperNearEnd)
        parts << QStringLiteral("纸将用完");
    if (!wellFormed())
        parts << QStringLiteral("回答无法识别 (%1)").arg(QString::fromLatin1(raw.toHex(' ')));
    if (parts.isEmpty())
        parts << QStringLiteral("正常");
    if (answers() < kAnswers)
        parts << QStringLiteral("只回答了 %1 项").arg(answers());
    return parts.join(QStringLiteral("，"));
}
