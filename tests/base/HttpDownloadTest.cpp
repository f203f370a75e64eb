#include "base/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// An HTTP server on 127.0.0.1 for one request: `head`, then `bodyBytes` bytes in pieces of
// `piece` with `pause` between them (a server that trickles, or one that sends too much).
class ShapedServer final {
public:
    ShapedServer(QByteArray head, qint64 bodyBytes, qint64 piece, std::chrono::milliseconds pause)
        : m_head(std::move(head))
        , m_bodyBytes(bodyBytes)
        , m_piece(piece)
        , m_pause(pause) {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(m_listenFd, 4), 0);
        EXPECT_EQ(::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ShapedServer() {
        m_stop = true;
        ::shutdown(m_listenFd, SHUT_RDWR);
        m_thread.join();
        ::close(m_listenFd);
    }
    ShapedServer(const ShapedServer&) = delete;
    ShapedServer& operator=(const ShapedServer&) = delete;

    [[nodiscard]] QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/ZEB_Client/ZEBPrinter.exe").arg(m_port);
    }

private:
    void serve() {
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            return;
        char request[4096];
        [[maybe_unused]] const ssize_t read = ::recv(fd, request, sizeof request, 0);
        const QByteArray piece(m_piece, 'x');
        bool open =
            ::send(fd, m_head.constData(), static_cast<size_t>(m_head.size()), MSG_NOSIGNAL) > 0;
        for (qint64 sent = 0; open && !m_stop && sent < m_bodyBytes; sent += m_piece) {
            open =
                ::send(fd, piece.constData(), static_cast<size_t>(piece.size()), MSG_NOSIGNAL) > 0;
            std::this_thread::sleep_for(m_pause);
        }
        ::close(fd);
    }

    QByteArray m_head;
    qint64 m_bodyBytes;
    qint64 m_piece;
    std::chrono::milliseconds m_pause;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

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
        const char* error;
    } cases[] = {
        {"whole", kHead, 64 * 1024, 16 * 1024, 0ms, true, ""},
        {"larger than the bound", kHead, 3 * 1024 * 1024, 64 * 1024, 0ms, false,
         "the answer is larger than 1048576 bytes"},
        {"announced larger than the bound",
         "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\nConnection: close\r\n\r\n", 64 * 1024,
         16 * 1024, 0ms, false, "the answer is larger than 1048576 bytes"},
        {"slower than the lower rate", kHead, 100, 1, 200ms, false,
         "slower than 1024 bytes a second for 1 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ZEBPrinter_1.exe"));
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        const ShapedServer server(c.head, c.bodyBytes, c.piece, c.pause);
        Net::HttpOptions options;
        options.maxBodyBytes = 1024 * 1024;
        options.lowSpeedBytesPerSecond = 1024;
        options.lowSpeedSeconds = 1;
        const Net::HttpResult result = Net::httpDownload(server.url(), path, options);
        EXPECT_EQ(result.ok, c.ok) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QString::fromLatin1(c.error)))
            << result.error.toStdString();
        EXPECT_TRUE(result.body.isEmpty());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.size(), c.ok ? c.bodyBytes : 3);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "a temporary file stayed";
    }
}

} // namespace
