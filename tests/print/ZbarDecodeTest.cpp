/*
 * Draws barcodes and QR codes from page scripts and has the external zbarimg program read them
 * back, so an independent decoder judges what the canvas paints. Each test puts a text into a
 * script; the helper renders it, saves the page as a PNG in a temporary directory and returns the
 * decoded text for comparison. Without zbarimg the tests are skipped, not failed.
 */
#include "print/PageCanvas.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Renders `script`, writes the page as PNG and returns what zbarimg reads from it.
QString decodeWithZbar(const QString& script, int width) {
    PageCanvas canvas;
    const RenderResult result = canvas.render(script, width, 10000);
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("page.png"));
    EXPECT_TRUE(canvas.pageImage().save(png));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"),
               {QStringLiteral("--quiet"), QStringLiteral("--raw"), png});
    EXPECT_TRUE(zbar.waitForFinished(60000));
    EXPECT_EQ(zbar.exitCode(), 0) << zbar.readAllStandardError().toStdString();
    // zbarimg ends each symbol with a newline, which has to go before the comparison.
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

class ZbarDecode : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    }
};

TEST_F(ZbarDecode, Code128EvenAndOddLength) {
    // Code 128 can pack digits in pairs, so 17 and 5 digits leave one over where 10 do not.
    for (const QString& content : {QStringLiteral("1234567890"),
                                   QStringLiteral("20191026080509123"), QStringLiteral("12345")})
        EXPECT_EQ(
            decodeWithZbar(QStringLiteral("D_TMA,20,20,%1,560,140|-1,12,170").arg(content), 600),
            content);
}

TEST_F(ZbarDecode, QrCodes) {
    for (const QString& content :
         {QStringLiteral("中文二维码：扫码开票"), QStringLiteral("HTTP://EXAMPLE.CN/A1"),
          QStringLiteral("https://m.example.cn/invoice?no=20191026&shop=0086"),
          QStringLiteral("0123456789")})
        EXPECT_EQ(decodeWithZbar(QStringLiteral("D_EWM,20,20,%1|-1,300,340").arg(content), 340),
                  content);
}

} // namespace
