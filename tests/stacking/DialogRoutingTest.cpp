// Every question, message box and dialog of the agent shows through the stacking helper: one
// shown another way (a static QMessageBox, a dialog's own exec()) could lie under the
// always-on-top confirm popup, modal and out of the operator's sight.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// "FILE:LINE: TEXT" of each way of showing a dialog that bypasses the helper.
QStringList bypasses(const QString& srcRoot) {
    static const QRegularExpression bypass(QStringLiteral(
        R"re(QMessageBox::(question|information|warning|critical|about)\s*\(|)re"
        R"re(Q(Input|File|Color|Font|Print)Dialog::get\w*\s*\(|(\.|->)exec\(\s*\))re"));
    // The helper itself runs the modal loop.
    const QString helper = QStringLiteral("gui/WindowStacking.cpp");
    QStringList found;
    QDirIterator files(srcRoot, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = QDir(srcRoot).relativeFilePath(path);
        if (relative == helper)
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            found << relative + QStringLiteral(": unreadable");
            continue;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (bypass.match(lines.at(i)).hasMatch())
                found << QStringLiteral("%1:%2: %3")
                             .arg(relative)
                             .arg(i + 1)
                             .arg(lines.at(i).trimmed());
        }
    }
    return found;
}

TEST(DialogRouting, EveryDialogShowsThroughTheStackingHelper) {
    const QString srcRoot = QStringLiteral(ZEB_SOURCE_DIR "/src");
    ASSERT_TRUE(QFile::exists(srcRoot + QStringLiteral("/gui/WindowStacking.cpp")));
    const QStringList found = bypasses(srcRoot);
    EXPECT_TRUE(found.isEmpty()) << "shown past gui/WindowStacking and gui/Questions:\n"
                                 << found.join(u'\n').toStdString();
}

} // namespace
