/*
 * Runs the zeb-render executable as a child process and checks its exit code, both output streams
 * and the files it writes. The tests hand it a page script on standard input or as a file and
 * compare the result with fixed values or with the same script rendered in-process through
 * PageCanvas and PrintImage. The expected exit codes are 0 for success, 1 for a page that does not
 * render or is too tall, and 2 for bad arguments or files.
 */
#include "base/TextCodec.h"
#include "print/EscPosDecoder.h"
#include "print/EscPosWriter.h"
#include "print/PageCanvas.h"
#include "PrintTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// The write channel is closed after the input, so that a tool reading standard input to its end
// sees that end and does not wait out the 60 seconds.
ToolRun zebRender(const QStringList& args, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral(ZEB_BIN_DIR "/zeb-render"), args);
    EXPECT_TRUE(process.waitForStarted());
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Gives an empty array both for a file that cannot be opened and for an empty one, so a test that
// must tell them apart also checks that the file exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray kWorkedExample =
    "SET_Y,-1|10,-1,-1$D_TEXT,20,0,A|-1,9,30$D_TEXT,300,0,B|-2,9,-1$D_HX,0,576|-1,2,3$";

// The rows add up to 43: SET_Y starts at 10, the first text advances 30, the second stands beside
// it and adds none, and the line adds 3.
TEST(ZebRender, PrintsThePageHeight) {
    const ToolRun run =
        zebRender({QStringLiteral("--width"), QStringLiteral("576")}, kWorkedExample);
    EXPECT_EQ(run.exitCode, 0);
    // 43 must be the whole last line, so 143 would not pass, while earlier lines are allowed.
    EXPECT_TRUE(run.out.endsWith(u"\n43\n") || run.out == u"43\n") << run.out.toStdString();
}

TEST(ZebRender, RenderFailureGivesTheLogLine) {
    const ToolRun run = zebRender({}, "D_HX,0,800|10,2,3$D_HX,0,800");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, u"D_HX,0,800:'''' is not a valid integer value\n");
    EXPECT_EQ(run.out, u"0\n");
}

TEST(ZebRender, UsageAndFileErrors) {
    QTemporaryDir dir;
    const QStringList bad[] = {
        {QStringLiteral("--bogus")},
        {QStringLiteral("--width")},
        {QStringLiteral("--width"), QStringLiteral("wide")},
        {QStringLiteral("--width"), QStringLiteral("70000")},
        {dir.filePath(QStringLiteral("missing.txt"))},
        {QStringLiteral("a.txt"), QStringLiteral("b.txt")},
        {QStringLiteral("--escpos"), dir.filePath(QStringLiteral("no/such/dir/out.bin"))},
    };
    // The script on standard input is a good one, so exit code 2 has to come from the arguments.
    for (const QStringList& args : bad)
        EXPECT_EQ(zebRender(args, kWorkedExample).exitCode, 2) << args.join(u' ').toStdString();
}

TEST(ZebRender, OutputsEqualTheLibrarys) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("page.png"));
    const QString bin = dir.filePath(QStringLiteral("page.bin"));
    const QString receipt = QStringLiteral(ZEB_SOURCE_DIR "/bench/receipt.txt");
    const ToolRun run =
        zebRender({QStringLiteral("--width"), QStringLiteral("576"), QStringLiteral("--png"), png,
                   QStringLiteral("--escpos"), bin, receipt});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    PageCanvas canvas;
    const RenderResult result = canvas.render(PrintTest::receiptScript(), 576, 10000);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(run.out, QString::number(result.pageHeight) + u'\n');
    // QImage equality takes the pixel format into account, so the loaded PNG is converted to RGB32
    // first.
    EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_RGB32), canvas.pageImage());
    ByteArraySink sink;
    ASSERT_TRUE(PrintImage(canvas, sink));
    EXPECT_EQ(readFile(bin), sink.bytes);
}

// The printed PNG is what the printer prints: the decoded stream's dots, row for row; the
// colour PNG, written band by band, holds a page taller than one band whole.
TEST(ZebRender, PrintedPngIsTheDecodedStream) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("page.png"));
    const QString printed = dir.filePath(QStringLiteral("printed.png"));
    const QString bin = dir.filePath(QStringLiteral("page.bin"));
    // Text, a barcode and a circle that crosses many bands of painting.
    const QByteArray script = PrintTest::receiptScript().toUtf8() + "D_YQ,288,2500,1000|-1,3,-1$";
    const ToolRun run =
        zebRender({QStringLiteral("--width"), QStringLiteral("576"), QStringLiteral("--png"), png,
                   QStringLiteral("--printed-png"), printed, QStringLiteral("--escpos"), bin},
                  script);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The circle sets the height: its centre at row 2500 plus its radius of 1000 gives 3500.
    EXPECT_EQ(run.out, u"3500\n");

    const EscPosDecoder::Result decoded = EscPosDecoder::decode(readFile(bin));
    ASSERT_TRUE(decoded.error.isEmpty()) << decoded.error.toStdString();
    ASSERT_EQ(decoded.pages.size(), 1);
    // Only the top left 576 by 3500 dots are compared, so the decoded page may be larger than the
    // rendered one.
    const QImage dots =
        decoded.pages.front().copy(0, 0, 576, 3500).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(QImage(printed).convertToFormat(QImage::Format_RGB32), dots);

    PageCanvas canvas;
    ASSERT_EQ(canvas.render(QString::fromUtf8(script), 576, 10000).pageHeight, 3500);
    EXPECT_EQ(QImage(png).convertToFormat(QImage::Format_RGB32), canvas.pageImage());
}

// A failure writes nothing and leaves its one line on stderr: a script that does not render,
// a page taller than the network print sends, a width of no dots.
TEST(ZebRender, FailuresWriteNothing) {
    struct Case {
        const char* name;
        QStringList args;
        QByteArray script;
        int exitCode;
        QString out;
        QString err;
    };
    // A page that is too tall still has its height printed before it is refused. In the second
    // case 2147483647 plus 1 would overflow an int, and the expected height stays at 2147483647.
    // Width 0 counts as a bad argument, so no height is printed at all.
    const Case cases[] = {
        {"script failure",
         {},
         "D_HX,0,800",
         1,
         QStringLiteral("0\n"),
         QStringLiteral("D_HX,0,800:'''' is not a valid integer value\n")},
        {"page of 2^31 - 1 rows",
         {},
         "D_HX,0,10|2147483647,1,1",
         1,
         QStringLiteral("2147483647\n"),
         QStringLiteral("页面有 2147483647 行，超过小票最多的 100000 行\n")},
        {"one row too tall",
         {},
         "D_HX,0,10|0,1,100001",
         1,
         QStringLiteral("100001\n"),
         QStringLiteral("页面有 100001 行，超过小票最多的 100000 行\n")},
        {"width 0",
         {QStringLiteral("--width"), QStringLiteral("0")},
         kWorkedExample,
         2,
         {},
         QStringLiteral("zeb-render: the width must be 1 to 65535, not 0\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QStringList outputs = {
            QStringLiteral("--png"),         dir.filePath(QStringLiteral("a.png")),
            QStringLiteral("--printed-png"), dir.filePath(QStringLiteral("b.png")),
            QStringLiteral("--escpos"),      dir.filePath(QStringLiteral("c.bin"))};
        const ToolRun run = zebRender(c.args + outputs, c.script);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "files were written";
    }
}

// SET_Y moves the position to 500 but draws nothing, so the height is 0. That is still a success:
// the output file is made and holds no bytes.
TEST(ZebRender, HeightZeroWritesAnEmptyStream) {
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("page.bin"));
    const ToolRun run = zebRender({QStringLiteral("--escpos"), bin}, "SET_Y,-1|500,-1,-1");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, u"0\n");
    EXPECT_TRUE(QFile::exists(bin));
    EXPECT_TRUE(readFile(bin).isEmpty());
}

TEST(ZebRender, LineBreaksRemovedUnlessKept) {
    // With the break removed both lines are drawn and the page ends at 50 + 3 = 53; with it kept
    // only the first counts, 10 + 3 = 13.
    const QByteArray script = "D_HX,0,576|10,2,3$\r\nD_HX,0,576|50,2,3$";
    EXPECT_EQ(zebRender({}, script).out, u"53\n");
    // Kept, the line break stands before the second name, which is then unlisted.
    EXPECT_EQ(zebRender({QStringLiteral("--keep-newlines")}, script).out, u"13\n");
}

TEST(ZebRender, InputEncodings) {
    const QString script = QStringLiteral("D_TEXT,20,0,中文小票|10,12,30$");
    QTemporaryDir dir;
    QByteArray utf8Png;
    // No option names the encoding, so the tool has to tell it from the bytes alone.
    for (const QByteArray& bytes : {script.toUtf8(), Text::unicodeToAnsi(script),
                                    Text::encodeText(script, TextEncoding::Utf16Le),
                                    Text::encodeText(script, TextEncoding::Utf8Bom)}) {
        const QString png = dir.filePath(QStringLiteral("page.png"));
        const ToolRun run = zebRender({QStringLiteral("--png"), png}, bytes);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, u"40\n");
        // The UTF-8 run comes first and its PNG becomes the reference. Its bytes are kept in
        // memory because the later runs write to the same path.
        if (utf8Png.isEmpty())
            utf8Png = readFile(png);
        else
            EXPECT_EQ(readFile(png), utf8Png);
    }
}

} // namespace
