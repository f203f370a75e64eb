#include "base/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writePlain(const QString& path, const QByteArray& bytes, unsigned mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

using Writer = bool (*)(const QString&, const QByteArray&, QString*, Files::Access);

} // namespace

// Both ways of writing a file give it exactly the bytes, and OwnerOnly makes it 0600 whatever
// stood there; Default keeps an existing file's mode.
TEST(FileWriteTest, BytesAndModeOfANewOrAnOldFile) {
    const struct {
        const char* name;
        Writer write;
    } writers[] = {{"writeWhole", &Files::writeWhole}, {"writeUnsynced", &Files::writeUnsynced}};
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("fresh"));
        ASSERT_TRUE(w.write(fresh, "new", nullptr, Files::Access::OwnerOnly));
        EXPECT_EQ(contentOf(fresh), "new");
        EXPECT_EQ(modeOf(fresh), 0600u);

        const QString shared = dir.filePath(QStringLiteral("shared"));
        writePlain(shared, "a much longer old content", 0644);
        ASSERT_TRUE(w.write(shared, "short", nullptr, Files::Access::OwnerOnly));
        EXPECT_EQ(contentOf(shared), "short");
        EXPECT_EQ(modeOf(shared), 0600u);

        const QString kept = dir.filePath(QStringLiteral("kept"));
        writePlain(kept, "old", 0640);
        ASSERT_TRUE(w.write(kept, "new", nullptr, Files::Access::Default));
        EXPECT_EQ(modeOf(kept), 0640u);

        // A folder where the file should be: false, and the error names the path.
        const QString folder = dir.filePath(QStringLiteral("folder"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QString error;
        EXPECT_FALSE(w.write(folder, "x", &error, Files::Access::OwnerOnly));
        EXPECT_TRUE(error.startsWith(folder + QStringLiteral(": "))) << error.toStdString();
    }
}

// An unsynced write replaces the file rather than writing into it, so a kill while it writes
// leaves the old file whole: a second name of the old file keeps the old bytes.
TEST(FileWriteTest, AnUnsyncedWriteReplacesTheFileWhereTheFolderAllows) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("job"));
    const QString second = dir.filePath(QStringLiteral("second name"));
    writePlain(path, "old job", 0600);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()),
              0);
    ASSERT_TRUE(Files::writeUnsynced(path, "new job", nullptr, Files::Access::OwnerOnly));
    EXPECT_EQ(contentOf(path), "new job");
    EXPECT_EQ(contentOf(second), "old job");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(FileWriteTest, SyncToDiskNeedsTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("job"));
    ASSERT_TRUE(Files::writeUnsynced(path, "job", nullptr, Files::Access::OwnerOnly));
    QString error;
    EXPECT_TRUE(Files::syncToDisk(path, &error)) << error.toStdString();
    EXPECT_FALSE(Files::syncToDisk(dir.filePath(QStringLiteral("missing")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing: "))) << error.toStdString();
}
