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
        {QByteArray("\x1a\x12\x12", 3), false, "", "离线"},
        {QByteArray(), false, "", "没有回答"},
        {QByteArray("\x12", 1), false, "", "正常，只回答了 1 项"},
        {QByteArray("\x1a\x32", 2), true, "打印机缺纸", "打印机缺纸，只回答了 2 项"},
        // Bits 0 and 7 clear, 1 and 4 set in every answer, or it is no status byte.
        {QByteArray("\x13\x32\x72", 3), false, "", "回答无法识别 (13 32 72)"},
        {QByteArray("\x92\x12\x12", 3), false, "", "回答无法识别 (92 12 12)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers.toHex(' ').toStdString());
        const PrinterStatus status = PrinterStatus::fromAnswers(c.answers);
        EXPECT_EQ(status.keepsJob(), c.keepsJob);
        EXPECT_EQ(status.cause(), QString::fromUtf8(c.cause));
        EXPECT_EQ(status.summary(), QString::fromUtf8(c.summary));
    }
    EXPECT_EQ(PrinterStatus::request(), QByteArray("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9));
}
