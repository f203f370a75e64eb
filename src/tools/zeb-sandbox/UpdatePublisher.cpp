/*
 * Fills the folder an update is served from. publishUpdate makes the folders, loads or creates the
 * signing keys, copies and signs each program under its served name, and writes version.txt at the
 * end. The first failure stops it with a text in `error`, and files written up to then stay. The
 * version and the public key go back to the caller in `published`.
 */
#include "UpdatePublisher.h"

#include "DevelopmentTls.h"

#include "base/AppDefaults.h"
#include "base/Signing.h"

#include <QDir>
#include <QFile>
#include <QLocale>

namespace {

// Replaces the whole file. Permissions, when given, are set before the first byte is written, so a
// private key does not pass through a file with wider rights.
bool writeFile(const QString& path, const QByteArray& bytes, QString& error,
               QFileDevice::Permissions permissions = {}) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        (permissions && !file.setPermissions(permissions)) || file.write(bytes) != bytes.size()) {
        error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

// A file that cannot be opened gives an empty string, which developmentKeys treats like a missing
// key. Trimming removes the newline written after the public key.
QString readKey(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed())
                                          : QString();
}

// The key pair of the development folder, made when it has none.
bool developmentKeys(const QDir& dir, Signing::KeyPair& keys, QString& error) {
    const QString privatePath = dir.filePath(QStringLiteral("dev-signing.key"));
    const QString publicPath = dir.filePath(QStringLiteral("dev-signing.pub"));
    // Both halves are needed: if either is missing or empty, a new pair replaces both files, and a
    // public key handed out earlier no longer matches.
    keys = {readKey(publicPath), readKey(privatePath)};
    if (!keys.publicKeyBase64.isEmpty() && !keys.privateKeyBase64.isEmpty())
        return true;
    keys = Signing::generateKeyPair();
    if (keys.privateKeyBase64.isEmpty()) {
        error = QStringLiteral("no signing key could be made");
        return false;
    }
    return writeFile(privatePath, keys.privateKeyBase64.toLatin1(), error,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           writeFile(publicPath, keys.publicKeyBase64.toLatin1() + '\n', error);
}

} // namespace

QString defaultPublishedVersion() {
    // The next version after the running one, so that the agent takes it.
    const QLocale c = QLocale::c();
    // The C locale keeps the decimal point whatever the system language, and three fixed decimals
    // keep a trailing zero: 4.159 would give "4.160", not "4.16".
    return c.toString(c.toDouble(AppDefaults::kVersion) + 0.001, 'f', 3);
}

bool publishUpdate(const QString& updateDir, const QString& programFolder, const QString& version,
                   PublishedUpdate& published, QString& error) {
    published.version = version.trimmed();
    const QDir root(updateDir);
    if (!root.mkpath(QStringLiteral("ZEB_Client"))) {
        error = updateDir + QStringLiteral(": cannot make the folder ZEB_Client");
        return false;
    }
    const QString keyFolder = sandboxKeyFolder(updateDir);
    if (!QDir().mkpath(keyFolder)) {
        error = keyFolder + QStringLiteral(": cannot make the folder");
        return false;
    }
    Signing::KeyPair keys;
    if (!developmentKeys(QDir(keyFolder), keys, error))
        return false;
    const QDir client(root.filePath(QStringLiteral("ZEB_Client")));
    const QDir programs(programFolder);
    const struct {
        const char* source;
        const char* served;
    } files[] = {{"zebprinter", "ZEBPrinter.exe"}, {"zeb-updater", "Update.exe"}};
    for (const auto& file : files) {
        const QString source = programs.filePath(QString::fromLatin1(file.source));
        const QString served = client.filePath(QString::fromLatin1(file.served));
        // QFile::copy does not overwrite, so the copy of an earlier run has to go first. The
        // result can be ignored: a missing file is fine, and one that stays makes the copy fail.
        QFile::remove(served);
        if (!QFile::copy(source, served)) {
            error = source + QStringLiteral(": cannot copy it to ") + served;
            return false;
        }
        // Signed as what it is: its name on the server and the version offered.
        if (!Signing::signFile(served, {QString::fromLatin1(file.served), published.version},
                               keys.privateKeyBase64, &error))
            return false;
    }
    published.publicKeyBase64 = keys.publicKeyBase64;
    // Written last, so that a first run offers the version only once the signed programs are in
    // place. For 4.153 the middle line reads "ZEB_Printer=4.153"; each line ends in CRLF.
    return writeFile(
        client.filePath(QStringLiteral("version.txt")),
        "<Version>\r\nZEB_Printer=" + published.version.toLatin1() + "\r\n</Version>\r\n", error);
}
