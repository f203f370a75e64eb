#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

// An HTTP server on 127.0.0.1 for one request, on a thread of its own: it answers with `head`,
// then `bodyBytes` bytes (kEndless: until the client goes away) in pieces of `piece` bytes with
// `pause` between them. A server that trickles, or one that sends too much.
class ShapedHttpServer final {
public:
    static constexpr qint64 kEndless = -1;

    ShapedHttpServer(QByteArray head, qint64 bodyBytes, qint64 piece,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(0));
    ~ShapedHttpServer();
    ShapedHttpServer(const ShapedHttpServer&) = delete;
    ShapedHttpServer& operator=(const ShapedHttpServer&) = delete;

    // The URL of the program download on this server (any path gets the same answer).
    [[nodiscard]] QString url() const;

private:
    void serve();

    QByteArray m_head;
    qint64 m_bodyBytes;
    qint64 m_piece;
    std::chrono::milliseconds m_pause;
    std::uint16_t m_port = 0;
    int m_listenFd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
