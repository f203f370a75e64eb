/*
 * Serves a single connection on a worker thread: one read of the request, which is not examined,
 * then the head as given and the body in equal pieces. The body ends at its size, at a failed send
 * or when the destructor sets the stop flag.
 */
#include "ShapedHttpServer.h"

#include "LoopbackSockets.h"

#include <QtGlobal>

#include <sys/socket.h>
#include <unistd.h>

ShapedHttpServer::ShapedHttpServer(QByteArray head, qint64 bodyBytes, qint64 piece,
                                   std::chrono::milliseconds pause)
    : m_head(std::move(head))
    , m_bodyBytes(bodyBytes)
    , m_piece(piece)
    , m_pause(pause) {
    m_listenFd = TestSockets::listenOnLoopback(m_port);
    if (m_listenFd < 0)
        qFatal("ShapedHttpServer: cannot listen on 127.0.0.1");
    // Started last, when the listening socket the thread uses exists.
    m_thread = std::thread([this] { serve(); });
}

ShapedHttpServer::~ShapedHttpServer() {
    m_stop = true;
    ::shutdown(m_listenFd, SHUT_RDWR); // ends a wait in accept()
    // The descriptor is closed only after the join, as the thread may still be using it.
    m_thread.join();
    ::close(m_listenFd);
}

QString ShapedHttpServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1/ZEB_Client/ZEBPrinter.exe").arg(m_port);
}

void ShapedHttpServer::serve() {
    const int fd = ::accept(m_listenFd, nullptr, nullptr);
    if (fd < 0)
        return;
    char request[4096];
    [[maybe_unused]] const ssize_t read = ::recv(fd, request, sizeof request, 0);
    const QByteArray piece(m_piece, 'x');
    bool open =
        ::send(fd, m_head.constData(), static_cast<size_t>(m_head.size()), MSG_NOSIGNAL) > 0;
    for (qint64 sent = 0; open && !m_stop && (m_bodyBytes == kEndless || sent < m_bodyBytes);
         sent += m_piece) {
        // MSG_NOSIGNAL turns a client that has gone into a failed send, which ends the loop,
        // instead of a SIGPIPE that would end the test program.
        open = ::send(fd, piece.constData(), static_cast<size_t>(piece.size()), MSG_NOSIGNAL) > 0;
        std::this_thread::sleep_for(m_pause);
    }
    ::close(fd);
}
