#include "base/FileWrite.h"

#include <QSaveFile>

bool Files::writeWhole(const QString& path, const QByteArray& bytes, QString* error,
                       Access access) {
    QSaveFile file(path);
    const auto fail = [&] {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    if (access == Access::OwnerOnly &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail();
    // QSaveFile buffers what it is given: the flush reports a full disk, which commit() would
    // miss and rename the short file over the old one.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail();
    if (!file.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}
