#include "print/PrinterStatus.h"

#include <gtest/gtest.h>

TEST(PrinterStatusTest, AnswersReadAsTheOperatorSaysThem) {
    const struct {
        QByteArray answers;
        bool keepsJob;
        const char* cause;
        const char* summary;
    } cases[] = {
        {QByteArray("\x12\x12\x12", 3), false, "", "正常"},
        {QByteArray("\x1a\x32\x72", 3), true, "打印机缺纸", "打印机缺纸"},
        {QByteArray("\x12\x12\x72", 3), true, "打印机缺纸", "打印机缺纸"},
        {QByteArray("\x1a\x16\x12", 3), true, "打印机盖打开", "打印机盖打开"},
        {QByteArray("\x1a\x56\x72", 3), true, "打印机盖打开，打印机缺纸，打印机出错",
         "打印机盖打开，打印机缺纸，打印机出错"},
        {QByteArray("\x12\x12\x1e", 3), false, "", "纸将用完"},
        // Off line with no other cause, and waiting for on-line recovery (bit 5).
        {QByteArray("\x1a\x12\x12", 3), true, "打印机离线", "打印机离线"},
        {QByteArray("\x32\x12\x12", 3), true, "打印机离线", "打印机离线"},
        {QByteArray(), false, "", "没有回答"},
        {QByteArray("\x12", 1), false, "", "正常，只回答了 1 项"},
        {QByteArray("\x1a", 1), true, "打印机离线", "打印机离线，只回答了 1 项"},
        {QByteArray("\x1a\x32", 2), true, "打印机缺纸", "打印机缺纸，只回答了 2 项"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers.toHex(' ').toStdString());
        const PrinterStatus status = PrinterStatus::fromBytes(c.answers);
        EXPECT_EQ(status.keepsJob(), c.keepsJob);
        EXPECT_EQ(status.cause(), QString::fromUtf8(c.cause));
        EXPECT_EQ(status.summary(), QString::fromUtf8(c.summary));
    }
    EXPECT_EQ(PrinterStatus::request(), QByteArray("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9));
}

// What the printer sends is framed as the makers document: automatic status blocks (four bytes,
// the first 0xx1xx00) and XON/XOFF before or between the answers are not answers; a byte without
// the answers' form where an answer is due is that answer, unreadable, and the others still count.
TEST(PrinterStatusTest, BlocksAndFlowControlAreSkippedAndEachAnswerJudgedOnItsOwn) {
    const struct {
        const char* name;
        QByteArray received;
        QByteArray answers; // as framed
        bool keepsJob;
        bool wellFormed;
        const char* summary;
    } cases[] = {
        {"block first", QByteArray("\x10\x00\x00\x00\x12\x12\x12", 7),
         QByteArray("\x12\x12\x12", 3), false, true, "正常"},
        {"block of a printer out of paper, then answers",
         QByteArray("\x18\x00\x0c\x0f\x1a\x32\x72", 7), QByteArray("\x1a\x32\x72", 3), true, true,
         "打印机缺纸"},
        {"XOFF first", QByteArray("\x13\x1a\x32\x72", 4), QByteArray("\x1a\x32\x72", 3), true, true,
         "打印机缺纸"},
        {"XOFF and XON between answers", QByteArray("\x12\x13\x11\x16\x12", 5),
         QByteArray("\x12\x16\x12", 3), true, true, "打印机盖打开"},
        {"a block between answers", QByteArray("\x12\x14\x00\x00\x00\x32\x12", 7),
         QByteArray("\x12\x32\x12", 3), true, true, "打印机缺纸"},
        {"a block cut off by the time limit", QByteArray("\x12\x10\x00", 3), QByteArray("\x12", 1),
         false, true, "正常，只回答了 1 项"},
        {"only a block", QByteArray("\x10\x12\x12\x12", 4), QByteArray(), false, true, "没有回答"},
        {"bytes after the third answer", QByteArray("\x12\x12\x12\x72\x10", 5),
         QByteArray("\x12\x12\x12", 3), false, true, "正常"},
        // n=1 answered 00: that answer cannot be read, the paper sensor's still says no paper.
        {"00 for DLE EOT 1", QByteArray("\x00\x32\x72", 3), QByteArray("\x00\x32\x72", 3), true,
         false, "打印机缺纸，回答无法识别 (00 32 72)"},
        {"00 and two good answers", QByteArray("\x00\x12\x12", 3), QByteArray("\x00\x12\x12", 3),
         false, false, "回答无法识别 (00 12 12)"},
        {"bit 7 set", QByteArray("\x92\x12\x12", 3), QByteArray("\x92\x12\x12", 3), false, false,
         "回答无法识别 (92 12 12)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PrinterStatus whole = PrinterStatus::fromBytes(c.received);
        EXPECT_EQ(whole.raw, c.answers);
        EXPECT_EQ(whole.keepsJob(), c.keepsJob);
        EXPECT_EQ(whole.wellFormed(), c.wellFormed);
        EXPECT_EQ(whole.summary(), QString::fromUtf8(c.summary));
        // The same bytes read one at a time, as they may come off the connection.
        PrinterStatus piecewise;
        for (const char byte : c.received)
            piecewise.read(QByteArray(1, byte));
        EXPECT_EQ(piecewise.raw, c.answers);
        EXPECT_EQ(piecewise.summary(), whole.summary());
    }
}
