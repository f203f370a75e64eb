#pragma once

#include <QByteArray>
#include <QString>

namespace Files {

// Who may read a file that writeWhole() writes.
enum class Access {
    Default,   // an existing file keeps its permissions; a new one gets the umask's
    OwnerOnly, // 0600, whatever was there before (files that hold customers' data)
};

// Replaces `path` with `bytes` whole or not at all: the bytes go to a temporary file beside it,
// which is renamed over the old one only once everything is on disk. A full disk or a crash
// leaves the old file as it was. When the folder refuses a new file but the file itself may be
// written (a writable config.ini in a read-only folder), the file is written in place instead:
// its room is reserved first, then the bytes are written, flushed to disk and read back.
// With Access::OwnerOnly the new file is made 0600 before the first byte goes in, so the data is
// never readable by others. A symbolic link at `path` is refused (a file of the agent's own
// folders is never written through one). False with `error` ("<path>: <cause> (<system
// text>)") on failure.
[[nodiscard]] bool writeWhole(const QString& path, const QByteArray& bytes,
                              QString* error = nullptr, Access access = Access::Default);

// writeWhole() for a file the operator chose (an edited script, the configuration he opened):
// a link is followed, the file it leads to is replaced and the link stays.
[[nodiscard]] bool writeWholeThroughLink(const QString& path, const QByteArray& bytes,
                                         QString* error = nullptr, Access access = Access::Default);

// Replaces `path` with `bytes` and returns without waiting for the disk: once it returns the
// file outlives the program (a kill), but not yet a power cut (syncToDisk()). The bytes go to a
// temporary file beside it ("<name>.XXXXXX"), renamed over it once written, so a kill while
// writing leaves the old file and that temporary, never a short file. A folder that refuses a
// new file gets the bytes in the file itself, which a kill while writing may then leave short.
// 0600 with Access::OwnerOnly. A symbolic link at `path` is refused. False with `error` on
// failure.
[[nodiscard]] bool writeUnsynced(const QString& path, const QByteArray& bytes,
                                 QString* error = nullptr, Access access = Access::Default);

// A file written piece by piece and put in place whole (a download): the bytes go to a new
// temporary file beside `path` ("<name>.XXXXXX"), which commit() renames over `path` once they
// are on disk. A link at `path` is refused by open(), and the rename replaces the name itself,
// never a file a link leads to. Uncommitted at its end, the temporary goes and `path` stays as it
// was. Each failure sets `error` ("<path>: <cause> (<system text>)").
class ReplacingFile final {
public:
    explicit ReplacingFile(QString path, Access access = Access::Default);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    [[nodiscard]] bool open(QString* error);
    [[nodiscard]] bool write(const char* data, qsizetype size, QString* error);
    [[nodiscard]] bool commit(QString* error);
    // The temporary removed, `path` untouched.
    void cancel();
    [[nodiscard]] const QString& path() const { return m_path; }

private:
    QString m_path;
    Access m_access;
    QByteArray m_temporary;
    int m_fd = -1;
    qint64 m_written = 0;
};

// Waits until the data of `path` and its entry in its folder are on disk. False with `error`.
[[nodiscard]] bool syncToDisk(const QString& path, QString* error = nullptr);

// The operator's words for a failed file operation on `path` with the system's error number:
// "<path>: 磁盘已满 (No space left on device)"; the system's text alone for a cause without
// words of its own.
[[nodiscard]] QString errorText(const QString& path, int errorNumber);

} // namespace Files
