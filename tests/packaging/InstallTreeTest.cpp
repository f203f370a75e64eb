/*
 * Installs the built program into a temporary directory with cmake --install and compares the
 * resulting tree, path by path, with a fixed list. The menu and autostart entries found there are
 * then handed to desktop-file-validate. Both external programs go through one helper that waits
 * for the end and gives back exit code and output, so a failed check can show what the program
 * printed.
 */
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ProcessRun {
    // Stays at -1 when the program did not finish, so a check against 0 fails.
    int exitCode = -1;
    QString output;
};

ProcessRun run(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The wait also fails when the program could not be started, so a missing program and one that
    // runs past two minutes both give -1 and no output.
    if (!process.waitForFinished(120'000))
        return {};
    // The exit code means nothing after a crash, so a crash becomes -1 too.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// What `cmake --install` puts into a root (as the package does): the programs (not the
// sandbox), the menu entry, the autostart entry, the icon, the documents, the manual pages and
// the install mark, in the usual places; both entries pass the desktop-file
// validator.
TEST(InstallTree, ProgramsEntriesAndIconLandInTheUsualPlaces) {
    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DESTDIR goes in front of absolute install paths, so /usr/bin/zebprinter lands in usr/bin
    // below the temporary root and the real system stays untouched.
    env.insert(QStringLiteral("DESTDIR"), root.path());
    const QString build = QStringLiteral(ZEB_BIN_DIR "/..");
    const ProcessRun install = run(
        QStringLiteral("cmake"),
        {QStringLiteral("--install"), build, QStringLiteral("--prefix"), QStringLiteral("/usr")},
        env);
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();

    QStringList files;
    for (QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(root.path()).relativeFilePath(it.next());
    // Directory iteration has no fixed order. The expected list is sorted, so a new file has to be
    // entered at its sorted place.
    files.sort();
    EXPECT_EQ(files, (QStringList{
                         QStringLiteral("etc/xdg/autostart/zebprinter.desktop"),
                         QStringLiteral("usr/bin/zeb-render"), QStringLiteral("usr/bin/zebprinter"),
                         QStringLiteral("usr/share/applications/zebprinter.desktop"),
                         QStringLiteral("usr/share/doc/zebprinter/changelog.gz"),
                         QStringLiteral("usr/share/doc/zebprinter/copyright"),
                         QStringLiteral("usr/share/icons/hicolor/64x64/apps/zebprinter.png"),
                         QStringLiteral("usr/share/man/man1/zeb-render.1.gz"),
                         QStringLiteral("usr/share/man/man1/zebprinter.1.gz"),
                         QStringLiteral("usr/share/zebprinter/installed")}))
        << files.join(u'\n').toStdString();

    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-utils is installed by scripts/setup";
    for (const char* entry :
         {"usr/share/applications/zebprinter.desktop", "etc/xdg/autostart/zebprinter.desktop"}) {
        const ProcessRun check = run(validator, {root.filePath(QString::fromLatin1(entry))});
        EXPECT_EQ(check.exitCode, 0) << entry << "\n" << check.output.toStdString();
        // The validator can exit with 0 and still print warnings, so silence is required as well.
        EXPECT_TRUE(check.output.trimmed().isEmpty()) << entry << "\n"
                                                      << check.output.toStdString();
    }
}

} // namespace
