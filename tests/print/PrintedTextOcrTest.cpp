// What a receipt printer prints of small text, read back by an OCR engine (tesseract): the page
// goes through the ESC/POS stream and is decoded back to dots, as the printer would print them.

#include "print/EscPosDecoder.h"
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Lines of digits and prices, as on a receipt's item rows.
const QStringList kLines = {QStringLiteral("0123456789"), QStringLiteral("11.00  5.50  38.00"),
                            QStringLiteral("48.00  507.00  16.50"),
                            QStringLiteral("20191026  4008008888")};

// The page of kLines at `points`, printed: rendered 576 dots wide, sent as ESC/POS and decoded.
QImage printedLines(int points) {
    QString script = QStringLiteral("SET_Y,-1|6,-1,-1$");
    for (const QString& line : kLines)
        script += QStringLiteral("D_TEXT,8,0,%1|-1,%2,30$").arg(line).arg(points);
    // A text at -1 adds no height of its own: an empty one below the last keeps it on the page.
    script += QStringLiteral("D_TEXT,0,0,|-1,-1,-1$");
    PageCanvas canvas;
    EXPECT_TRUE(canvas.render(script, 576, 10000).ok());
    ByteArraySink stream;
    EXPECT_TRUE(PrintImage(canvas, stream));
    const EscPosDecoder::Result decoded = EscPosDecoder::decode(stream.bytes);
    EXPECT_TRUE(decoded.error.isEmpty()) << decoded.error.toStdString();
    return decoded.pages.isEmpty() ? QImage() : decoded.pages.front();
}

class PrintedTextOcr : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
            GTEST_SKIP() << "tesseract (tesseract-ocr) is not installed";
    }
};

TEST_F(PrintedTextOcr, DigitsAndPricesAtNineAndTenPointsReadBack) {
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    const int sizes[] = {9, 10};
    std::vector<std::unique_ptr<QProcess>> readers;
    for (const int points : sizes) {
        const QImage printed = printedLines(points);
        ASSERT_FALSE(printed.isNull());
        // The dots enlarged and smoothed, as a scanner sees paper: tesseract reads glyphs a
        // dozen pixels high poorly.
        const QImage scan = printed.convertToFormat(QImage::Format_Grayscale8)
                                .copy(0, 0, 360, printed.height())
                                .scaled(3 * 360, 3 * printed.height(), Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation);
        const QString png = dir.filePath(QStringLiteral("printed-%1pt.png").arg(points));
        ASSERT_TRUE(scan.save(png));
        auto& reader = readers.emplace_back(std::make_unique<QProcess>());
        reader->setProcessEnvironment(environment);
        reader->start(QStringLiteral("tesseract"),
                      {png, QStringLiteral("-"), QStringLiteral("--psm"), QStringLiteral("6"),
                       QStringLiteral("-c"),
                       QStringLiteral("tessedit_char_whitelist=0123456789.")});
    }
    QStringList expected;
    for (const QString& line : kLines)
        expected << QString(line).remove(u' ');
    for (std::size_t i = 0; i < readers.size(); ++i) {
        SCOPED_TRACE(QStringLiteral("%1 pt").arg(sizes[i]).toStdString());
        QProcess& reader = *readers[i];
        ASSERT_TRUE(reader.waitForFinished(60000));
        ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        const QStringList read = QString::fromUtf8(reader.readAllStandardOutput())
                                     .remove(u' ')
                                     .split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(read.join(u'|').toStdString(), expected.join(u'|').toStdString());
    }
}

} // namespace
