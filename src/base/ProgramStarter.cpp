#include "base/ProgramStarter.h"

#include <QFile>
#include <QProcess>

bool Platform::startDetached(const QString& program, const QStringList& arguments,
                             const QString& workingFolder, QString* error) {
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = program + QStringLiteral(": ") + reason;
        return false;
    };
    QFile file(program);
    if (!file.exists())
        return fail(QStringLiteral("no such file"));
    if (!file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser))
        return fail(file.errorString());
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        return fail(process.errorString());
    return true;
}
