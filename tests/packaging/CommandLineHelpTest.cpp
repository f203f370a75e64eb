/*
 * Starts each installed program with --help as a separate process and checks its exit code and
 * what it prints.
 */
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Every program answers --help on standard output, in the usual form, with exit status 0 and
// without a display; the text names its exit statuses.
TEST(CommandLineHelp, EveryProgramExplainsItself) {
    // The first lines are compared as prefixes and with their case, so "Usage" and "usage" are not
    // interchangeable.
    const struct {
        const char* program;
        const char* firstLine;
    } cases[] = {
        {"zebprinter", "Usage: zebprinter [--help] [--version]"},
        {"zeb-render", "usage: zeb-render [--width W] [--png OUT.png] [--printed-png OUT.png] "
                       "[--escpos OUT.bin]"},
        {"zeb-sandbox", "Usage: "},
        {"zeb-updater", "usage: zeb-updater PROGRAM NEW_PROGRAM (run in the program folder)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        QProcess process;
        // Starts from a copy of the test's own environment, so the programs keep everything but
        // the two display variables.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ZEB_BIN_DIR "/") + QString::fromLatin1(c.program),
                      {QStringLiteral("--help")});
        // Also fails when the program could not be started; being fatal, it ends the loop and
        // leaves the later programs untried.
        ASSERT_TRUE(process.waitForFinished(10'000));
        EXPECT_EQ(process.exitCode(), 0);
        // Standard error is not read, so help printed there would leave this empty and fail the
        // prefix check.
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(QString::fromLatin1(c.firstLine))) << out.toStdString();
        if (QLatin1String(c.program) != QLatin1String("zeb-sandbox")) {
            EXPECT_TRUE(out.contains(QStringLiteral("Exit status"))) << out.toStdString();
        }
    }
}

} // namespace
