#include "base/ProgramStarter.h"

#include "base/RegularFile.h"
#include "base/SystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

bool Platform::startDetached(const QString& program, const QStringList& arguments,
                             const QString& workingFolder, QString* error, qint64* pid,
                             const QString& outputFile) {
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = program + QStringLiteral(": ") + reason;
        return false;
    };
    QFile file(program);
    // Only a regular file is started: a link planted at a downloaded program's name would
    // start whatever it leads to.
    const Files::Entry entry = Files::entryAt(program);
    if (entry == Files::Entry::Missing)
        return fail(QStringLiteral("文件不存在"));
    if (entry != Files::Entry::Regular)
        return fail(Files::notRegularReason(entry));
    // Only a file that cannot be run yet is changed: a program in a folder the caller may not
    // write (a read-only program folder) still starts.
    if (!QFileInfo(program).isExecutable() &&
        !file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser))
        return fail(SystemError::explained(file.errorString()));
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!outputFile.isEmpty()) {
        process.setStandardOutputFile(outputFile, QIODevice::Append);
        process.setStandardErrorFile(outputFile, QIODevice::Append);
    }
    if (!process.startDetached(pid))
        return fail(process.errorString());
    return true;
}
