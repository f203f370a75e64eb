// config.ini from arbitrary bytes, read and saved through files as the agent and the editor do
// it: no line holds a line break, a configuration saved unchanged is the file it was read from
// (so it also reads back to itself: reading the saved file reads the same bytes again), and a
// set key reads back. Input: the file's bytes.

#include "FuzzSupport.h"

#include "base/ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Saving syncs the file to disk; a folder in memory (/dev/shm) keeps that cheap.
QString tempPath(const QString& name) {
    static const QTemporaryDir dir((QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                        ? QStringLiteral("/dev/shm")
                                        : QDir::tempPath()) +
                                   QStringLiteral("/zeb-fuzz-XXXXXX"));
    return dir.filePath(name);
}

// The target's own file reads and writes go straight to the system: a QFile's buffer for every
// input cost more than the file operations themselves.
QByteArray fileBytes(const QString& path) {
    QByteArray bytes;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

void checkConfigFile(const QByteArray& bytes) {
    const QString input = tempPath(QStringLiteral("input.ini"));
    const QString saved = tempPath(QStringLiteral("saved.ini"));
    fuzzCheck(writeFile(input, bytes), "cannot write the temporary file");
    ConfigFile config = ConfigFile::load(input);
    fuzzCheck(config.exists(), "an existing file reads as missing");
    for (const QString& line : config.lines())
        fuzzCheck(!line.contains(u'\r') && !line.contains(u'\n'), "a line holds a line break");
    fuzzCheck(config.save(saved), "cannot save the configuration");
    fuzzCheck(fileBytes(saved) == bytes,
              "a configuration saved unchanged is not the file it was read from");

    config.setValue(QStringLiteral("PrinterID"), QStringLiteral("fuzz"));
    fuzzCheck(config.value(QStringLiteral("printerid")) == u"fuzz", "a set value reads back wrong");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkConfigFile(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
