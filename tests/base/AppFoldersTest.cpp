#include "base/AppFolders.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets environment variables for one test and puts them back afterwards.
class Environment {
public:
    void set(const char* name, const QString& value) {
        m_saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        qputenv(name, value.toUtf8());
    }
    ~Environment() {
        for (const auto& [name, value, wasSet] : m_saved) {
            if (wasSet)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }

private:
    std::vector<std::tuple<const char*, QByteArray, bool>> m_saved;
};

TEST(AppFolders, AWritableProgramFolderKeepsEverythingBesideTheProgram) {
    QTemporaryDir dir;
    const AppFolders folders = AppFolders::choose(dir.path());
    const QString folder = dir.path() + u'/';
    EXPECT_TRUE(folders.portable);
    EXPECT_EQ(folders.program, folder);
    EXPECT_EQ(folders.config, folder);
    EXPECT_EQ(folders.state, folder);
    EXPECT_EQ(folders.data, folder);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << "the write test left its file behind";
}

// A folder in which no file can be made (here one that does not exist, which even root cannot
// write into) sends the files to the XDG folders: the variables where set, else their defaults.
TEST(AppFolders, AnUnwritableProgramFolderUsesTheUsersXdgFolders) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("usr/bin"));
    Environment env;
    env.set("HOME", dir.filePath(QStringLiteral("home")));
    env.set("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("cfg")));
    env.set("XDG_STATE_HOME", QStringLiteral("relative/is/ignored"));
    env.set("XDG_DATA_HOME", QString());
    const AppFolders folders = AppFolders::choose(program);
    EXPECT_FALSE(folders.portable);
    EXPECT_EQ(folders.program, program + u'/');
    EXPECT_EQ(folders.config, dir.filePath(QStringLiteral("cfg/zebprinter/")));
    EXPECT_EQ(folders.state, dir.filePath(QStringLiteral("home/.local/state/zebprinter/")));
    EXPECT_EQ(folders.data, dir.filePath(QStringLiteral("home/.local/share/zebprinter/")));
    ASSERT_TRUE(folders.create());
    for (const QString& folder : {folders.config, folders.state, folders.data})
        EXPECT_TRUE(QDir(folder).exists()) << folder.toStdString();
    EXPECT_FALSE(QDir(program).exists());
}

// An installed agent uses the XDG folders even where it could write (root in /usr/bin, an
// unpacked package): a system program folder, or a tree the install marked. The write test
// is not made there.
TEST(AppFolders, AnInstalledAgentUsesTheXdgFoldersWhereItCouldWrite) {
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("usr/bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    EXPECT_TRUE(AppFolders::choose(bin).portable);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("usr/share/zebprinter"))));
    QFile mark(dir.filePath(QStringLiteral("usr/") + AppFolders::kInstalledMark));
    ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    mark.close();
    EXPECT_FALSE(AppFolders::choose(bin).portable);
    EXPECT_TRUE(QDir(bin).entryList(QDir::Files | QDir::Hidden).isEmpty());
    for (const char* system : {"/usr/bin", "/usr/local/bin", "/bin"})
        EXPECT_TRUE(AppFolders::isInstalled(QString::fromLatin1(system))) << system;
    EXPECT_FALSE(AppFolders::isInstalled(dir.path()));
}

} // namespace
