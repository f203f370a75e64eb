#pragma once

#include "base/TcpClient.h"
#include "wanxiang/WanXiangFrame.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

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
//
// A read never lasts without bound: the stop request is looked at between two reads of the
// source, and a header or payload that is still trickling in after `maxReadMs` counts as not
// come in time, as after a pause.
class WanXiangFrameReader final {
public:
    static constexpr int kMaxReadMs = 30'000;

    enum class Outcome {
        TimedOut, // no whole header within the time-out
        Dropped,  // bytes dropped to find the magic again
        Frame,    // a header, and its payload when it came in time
        Closed,   // the connection ended
        Stopped,  // the stop request came while reading
    };
    // True once the reader is to end.
    using StopCheck = std::function<bool()>;
    struct Result {
        Outcome outcome = Outcome::TimedOut;
        WanXiang::FrameHeader header;
        QByteArray payload;
        bool payloadComplete = true; // false: the payload did not come in time
        QString problem;             // Dropped: why, when the header was damaged
    };

    explicit WanXiangFrameReader(ByteSource& source, int timeoutMs = 50, int maxReadMs = kMaxReadMs)
        : m_source(source)
        , m_timeoutMs(timeoutMs)
        , m_maxReadMs(maxReadMs) {}

    [[nodiscard]] Result next(const StopCheck& stopRequested = {});
    // The time-out of the reads to come; set between two reads, on the reading thread.
    void setTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }
    [[nodiscard]] qsizetype bufferedBytes() const { return m_input.size(); }

private:
    enum class Fill { Complete, TimedOut, Closed, Stopped };
    [[nodiscard]] Fill fill(qsizetype count, const StopCheck& stopRequested);
    void resynchronise();

    ByteSource& m_source;
    int m_timeoutMs;
    int m_maxReadMs;
    QByteArray m_input;
};
