// The library the IM link is built on: its client, created without
// LWS_SERVER_OPTION_VALIDATE_UTF8 and without extensions, delivers text messages whose fragments
// end inside a UTF-8 character (RFC 6455 5.4, 5.6 ask only the whole message to be UTF-8) and
// text messages that are not UTF-8 at all, without closing the connection.

#include "support/LocalImServer.h"
#include "support/QtPrinters.h"
#include "support/RawFrameServer.h"

#include <gtest/gtest.h>

#include <libwebsockets.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// One libwebsockets client connection, serviced on a thread of its own.
class LibWebSocketsClient final {
public:
    // Creates the context, asks for the connection and only then starts the service thread, so no
    // two threads use the context during the setup. The handshake itself happens later, on that
    // thread. If the context can't be created, no thread is started and started() returns false.
    explicit LibWebSocketsClient(quint16 port) {
        lws_set_log_level(LLL_ERR, nullptr);
        // Static because the library keeps using this table for as long as the context lives. The
        // empty entry marks its end.
        static const lws_protocols protocols[] = {
            {"probe", &LibWebSocketsClient::callback, 0, 4096, 0, nullptr, 0},
            {nullptr, nullptr, 0, 0, 0, nullptr, 0},
        };
        lws_context_creation_info info;
        std::memset(&info, 0, sizeof info);
        info.port = CONTEXT_PORT_NO_LISTEN;
        info.protocols = protocols;
        info.gid = -1;
        info.uid = -1;
        info.options = 0; // above all no LWS_SERVER_OPTION_VALIDATE_UTF8
        // Gives the static callback a way back to this object, through lws_context_user.
        info.user = this;
        m_context = lws_create_context(&info);
        if (!m_context)
            return;
        lws_client_connect_info connect;
        std::memset(&connect, 0, sizeof connect);
        connect.context = m_context;
        connect.address = "127.0.0.1";
        connect.port = port;
        connect.path = "/";
        connect.host = "127.0.0.1";
        connect.local_protocol_name = "probe";
        lws_client_connect_via_info(&connect);
        m_thread = std::thread([this] {
            while (!m_stop)
                lws_service(m_context, 0);
        });
    }
    // The order matters: the flag is set first, then lws_cancel_service wakes a service call that
    // may be waiting for traffic, so that the loop sees the flag and the join returns. Only then
    // may the context go, as the thread uses it until its end. Without a context there is no
    // thread to join.
    ~LibWebSocketsClient() {
        m_stop = true;
        if (m_context) {
            lws_cancel_service(m_context);
            m_thread.join();
            lws_context_destroy(m_context);
        }
    }
    LibWebSocketsClient(const LibWebSocketsClient&) = delete;
    LibWebSocketsClient& operator=(const LibWebSocketsClient&) = delete;

    [[nodiscard]] bool started() const { return m_context != nullptr; }
    // Returns a copy made under the lock, since the service thread may append while the test is
    // polling.
    [[nodiscard]] QList<QByteArray> messages() const {
        const std::lock_guard lock(m_mutex);
        return m_messages;
    }
    [[nodiscard]] bool closed() const { return m_closed; }

private:
    // Runs on the service thread, from within lws_service.
    static int callback(lws* wsi, lws_callback_reasons reason, void*, void* in, size_t len) {
        auto* self = static_cast<LibWebSocketsClient*>(lws_context_user(lws_get_context(wsi)));
        switch (reason) {
        case LWS_CALLBACK_CLIENT_RECEIVE:
            self->m_message.append(static_cast<const char*>(in), static_cast<qsizetype>(len));
            // Pieces are joined as raw bytes and never decoded one by one, so a cut inside a
            // character does no harm. The last piece publishes the message and empties the buffer
            // for the next one.
            if (lws_is_final_fragment(wsi)) {
                const std::lock_guard lock(self->m_mutex);
                self->m_messages.append(self->m_message);
                self->m_message.clear();
            }
            break;
        case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        // A failed connection attempt counts as closed too, so a waiting test need not tell the
        // two apart.
        case LWS_CALLBACK_CLIENT_CLOSED:
            self->m_closed = true;
            break;
        default:
            break;
        }
        return 0;
    }

    lws_context* m_context = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_closed = false;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_messages;
    QByteArray m_message; // the service thread's own
};

TEST(LibWebSockets, ClientDeliversTextCutInsideCharactersAndTextThatIsNotUtf8) {
    RawFrameServer server;
    LibWebSocketsClient client(server.port());
    ASSERT_TRUE(client.started());
    // Nothing may be written before the handshake is complete, as frames are only valid on an
    // upgraded connection.
    ASSERT_TRUE(spinEventLoopUntil([&] { return server.handshakes() == 1; }));

    const QByteArray chinese = QStringLiteral("你好世界").toUtf8();
    const QByteArray gbk("\xC4\xE3\xBA\xC3"); // 你好 in GBK: not UTF-8
    // The same 12 bytes, four characters of three bytes each, are sent with two different fragment
    // settings and must arrive whole both times.
    server.write(RawFrameServer::fragmented(chinese, 1));
    server.write(RawFrameServer::fragmented(chinese, 2));
    server.write(RawFrameServer::frame(RawFrameServer::Text, gbk));
    // Also ends when the connection closes, so a client that rejects a message fails in the checks
    // below instead of waiting for a third message that can't come.
    ASSERT_TRUE(
        spinEventLoopUntil([&] { return client.messages().size() >= 3 || client.closed(); }));
    EXPECT_EQ(client.messages(), (QList<QByteArray>{chinese, chinese, gbk}));
    EXPECT_FALSE(client.closed());
    // The server's side is checked as well: the client must neither have sent a close frame nor
    // dropped the connection.
    EXPECT_EQ(server.closesReceived(), 0);
    EXPECT_EQ(server.openConnections(), 1);
}

} // namespace
