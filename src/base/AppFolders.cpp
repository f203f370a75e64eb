#include "base/AppFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

QString withSlash(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    return clean.endsWith(u'/') ? clean : clean + u'/';
}

// An XDG base directory: the variable when it holds an absolute path, else its default.
QString xdgFolder(const char* variable, const QString& defaultBelowHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + u'/' + defaultBelowHome;
}

} // namespace

AppFolders AppFolders::portableIn(const QString& programFolder) {
    const QString folder = withSlash(programFolder);
    return {folder, folder, folder, folder, true};
}

AppFolders AppFolders::installedFor(const QString& programFolder) {
    const QString name = QStringLiteral("/zebprinter");
    return {withSlash(programFolder),
            withSlash(xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + name),
            withSlash(xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + name),
            withSlash(xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + name), false};
}

bool AppFolders::isInstalled(const QString& programFolder) {
    // The folders of programs that a package manager installs: whoever runs the agent from
    // there, root too, must not treat them as its own.
    static const QStringList systemFolders{
        QStringLiteral("/usr/bin"),   QStringLiteral("/usr/local/bin"),  QStringLiteral("/bin"),
        QStringLiteral("/usr/sbin"),  QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin"),
        QStringLiteral("/usr/games"), QStringLiteral("/usr/lib")};
    const QDir folder(programFolder);
    const QString canonical = folder.canonicalPath();
    for (const QString& system : systemFolders)
        if (canonical == system || canonical.startsWith(system + u'/'))
            return true;
    // The mark the install step leaves in the tree it installs into, wherever that tree lies
    // (an unpacked package too).
    return QFileInfo::exists(folder.filePath(QStringLiteral("../") + kInstalledMark));
}

AppFolders AppFolders::choose(const QString& programFolder) {
    if (isInstalled(programFolder))
        return installedFor(programFolder);
    // Creating a file is the only true answer: permissions, a read-only file system and
    // access lists all have their say.
    QTemporaryFile probe(withSlash(programFolder) +
                         QStringLiteral(".zebprinter-write-test-XXXXXX"));
    return probe.open() ? portableIn(programFolder) : installedFor(programFolder);
}

bool AppFolders::create(QString* error) const {
    for (const QString& folder : {config, state, data}) {
        if (!QDir().mkpath(folder)) {
            if (error)
                *error = folder + QStringLiteral(": 无法创建文件夹");
            return false;
        }
    }
    return true;
}
