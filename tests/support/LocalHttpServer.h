#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A tiny HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for tests of blocking HTTP clients.
// It serves from its own thread, so a client may block the test's thread while it waits. One
// request per connection ("Connection: close"); requests are answered one after the other.
//
//   LocalHttpServer server;
//   server.setReply("/?Function=ZEBPrinterInfo&OrderType=get&PrinterID=P7", {200, "ok<p>P7"});
//   auto result = Net::httpGet(server.baseUrl() + "/?Function=...");
//   EXPECT_EQ(server.requestTargets(), QStringList{"/?Function=..."});
//
// All member functions may be called from any thread while the server runs.
class LocalHttpServer final {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/plain; charset=utf-8";
    };

    // Listens at once; aborts the test program when no socket can be opened.
    LocalHttpServer();
    // Stops the thread and closes every connection, the held ones included.
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>", without a closing "/".
    [[nodiscard]] QString baseUrl() const;

    // The reply for one exact request target (path and query as sent, e.g. "/a?b=c").
    void setReply(const QString& target, const Reply& reply);
    // The reply for the next request of `target` only; later ones get its setReply() reply (a
    // server that changes what it serves once it was asked).
    void setFirstReply(const QString& target, const Reply& reply);
    // The reply for every target without its own; at first 404 with the body "not found".
    void setDefaultReply(const Reply& reply);
    // When on, requests are read and recorded but never answered: the connection stays open
    // until the server is destroyed (to prove a client's time-out).
    void setNeverAnswer(bool on) { m_neverAnswer = on; }
    // While on, a request is read and recorded, and its answer waits until it is turned off
    // (or the server is destroyed); the requests behind it wait too, since they are answered
    // one after the other. A check held at a step of the test's choosing.
    void setHeld(bool on);
    // Each answer goes out this long after its request was read (a slow service). Keep it
    // short: the server's thread sleeps, and destroying the server waits for it.
    void setReplyDelayMs(int ms) { m_replyDelayMs = ms; }

    // The targets of every request read so far, in order of arrival.
    [[nodiscard]] QStringList requestTargets() const;

private:
    void run();
    void serve(int fd);
    [[nodiscard]] bool readRequestHead(int fd, QByteArray& head) const;
    [[nodiscard]] Reply replyFor(const QString& target);

    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_neverAnswer{false};
    std::atomic<int> m_replyDelayMs{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_heldChanged;
    bool m_held = false;     // guarded by m_mutex
    bool m_stopping = false; // guarded by m_mutex
    QHash<QString, Reply> m_replies;
    QHash<QString, Reply> m_firstReplies; // each served once, then taken out
    Reply m_defaultReply{404, "not found", "text/plain; charset=utf-8"};
    QStringList m_targets;
    std::vector<int> m_heldFds; // only touched by the server thread
    std::thread m_thread;
};
