/*
 * Downloads from a local server whose head, body size, piece size and pauses are set per case, and
 * checks what is left on disk. Each case first puts an old file at the target path, then runs the
 * download with the same size and speed limits. Success must replace the old file, while failure
 * must leave it, and neither may leave a second file in the folder.
 */
#include "base/HttpClient.h"

#include "support/ShapedHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Without a Content-Length the body ends when the connection closes, so an oversized body can only
// be noticed by counting the bytes that arrive.
const QByteArray kHead = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";

// A download goes to its file as it arrives and replaces the file only when it is whole: too
// large a body (announced or not), or a server slower than the lower rate, leaves the old file.
TEST(HttpDownload, OnlyAWholeBodyWithinItsBoundsReplacesTheFile) {
    using namespace std::chrono_literals;
    const struct {
        const char* name;
        QByteArray head;
        qint64 bodyBytes, piece;
        std::chrono::milliseconds pause;
        bool ok;
        // Matched as a part of the error text, so the empty string of the successful case matches
        // whatever is there; the ok flag decides that case.
        const char* error;
    } cases[] = {
        {"whole", kHead, 64 * 1024, 16 * 1024, 0ms, true, ""},
        {"larger than the bound", kHead, 3 * 1024 * 1024, 64 * 1024, 0ms, false,
         "回答大于 1048576 字节"},
        {"announced larger than the bound",
         "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\nConnection: close\r\n\r\n", 64 * 1024,
         16 * 1024, 0ms, false, "回答大于 1048576 字节"},
        {"slower than the lower rate", kHead, 100, 1, 200ms, false, "1 秒内每秒不到 1024 字节"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ZEBPrinter_1.exe"));
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        const ShapedHttpServer server(c.head, c.bodyBytes, c.piece, c.pause);
        Net::HttpOptions options;
        // The bound is 1048576 bytes. The announced case sends only 65536, so its refusal must
        // come from the header's length and not from counting.
        options.maxBodyBytes = 1024 * 1024;
        // One byte every 200 ms is about 5 bytes a second, far below 1024, so the slow case fails
        // long before its 100 bytes have arrived, which would take some 20 seconds.
        options.lowSpeedBytesPerSecond = 1024;
        options.lowSpeedSeconds = 1;
        const Net::HttpResult result = Net::httpDownload(server.url(), path, options);
        EXPECT_EQ(result.ok, c.ok) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.error)))
            << result.error.toStdString();
        EXPECT_TRUE(result.body.isEmpty());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // A failed download leaves the 3 bytes of "old".
        EXPECT_EQ(file.size(), c.ok ? c.bodyBytes : 3);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "a temporary file stayed";
    }
}

} // namespace
