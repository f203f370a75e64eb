#pragma once

#include "base/TcpClient.h"
#include "wanxiang/WanXiangFrame.h"

#include <QByteArray>
#include <QString>

// What the frame reader reads from: a connection with a read time-out.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    [[nodiscard]] virtual TcpClient::ReadResult read(char* buffer, qsizetype capacity,
                                                     int timeoutMs) = 0;
};

// The billing connection as a byte source.
class TcpClientSource final : public ByteSource {
public:
    explicit TcpClientSource(TcpClient& client)
        : m_client(client) {}
    [[nodiscard]] TcpClient::ReadResult read(char* buffer, qsizetype capacity,
                                             int timeoutMs) override {
        return m_client.read(buffer, capacity, timeoutMs);
    }

private:
    TcpClient& m_client;
};

// Cuts the billing server's byte stream into frames, one read at a time. A read waits while
// bytes keep arriving; when `timeoutMs` pass without a new byte before all are there, it ends
// and the bytes received stay for the next read, so a header that arrives in pieces is read
// whole later. A block that does not begin with the magic, or a header whose length exceeds
// kMaxPayload, is dropped up to the next place where the magic may begin. The bytes held
// never exceed kHeaderSize + kMaxPayload.
class WanXiangFrameReader final {
public:
    enum class Outcome {
        TimedOut, // no whole header within the time-out
        Dropped,  // bytes dropped to find the magic again
        Frame,    // a header, and its payload when it came in time
        Closed,   // the connection ended
    };
    struct Result {
        Outcome outcome = Outcome::TimedOut;
        WanXiang::FrameHeader header;
        QByteArray payload;
        bool payloadComplete = true; // false: the payload did not come in time
        QString problem;             // Dropped: why, when the header was damaged
    };

    explicit WanXiangFrameReader(ByteSource& source, int timeoutMs = 50)
        : m_source(source)
        , m_timeoutMs(timeoutMs) {}

    [[nodiscard]] Result next();
    [[nodiscard]] qsizetype bufferedBytes() const { return m_input.size(); }

private:
    enum class Fill { Complete, TimedOut, Closed };
    [[nodiscard]] Fill fill(qsizetype count);
    void resynchronise();

    ByteSource& m_source;
    int m_timeoutMs;
    QByteArray m_input;
};
