// The frame reader against a peer that never pauses: the stop request and the bound of a read.

#include "wanxiang/WanXiangFrameReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A peer that never pauses: each read gets one byte, first the given bytes at once, then 'A'
// for ever, each after `delayMs`.
class EndlessTrickle final : public ByteSource {
public:
    EndlessTrickle(QByteArray start, int delayMs)
        : m_start(std::move(start))
        , m_delayMs(delayMs) {}
    TcpClient::ReadResult read(char* buffer, qsizetype capacity, int /*timeoutMs*/) override {
        if (capacity <= 0)
            return {TcpClient::ReadStatus::Failed, 0, QStringLiteral("no room")};
        if (m_delayMs > 0 && reads >= m_start.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
        buffer[0] = reads < m_start.size() ? m_start.at(reads) : 'A';
        ++reads;
        return {TcpClient::ReadStatus::Data, 1, {}};
    }
    qsizetype reads = 0;

private:
    QByteArray m_start;
    int m_delayMs;
};

// A header that announces `length` payload bytes.
QByteArray announcing(std::uint32_t length) {
    QByteArray header = WanXiang::encodeFrame(0, 0x8081, 1, QByteArray());
    for (int i = 0; i < 4; ++i)
        header[4 + i] = char((length >> (8 * i)) & 0xFF);
    return header;
}

TEST(WanXiangFrameReaderTest, AReadThatNeverPausesEndsAtTheStopRequestOrAtItsBound) {
    const struct {
        const char* name;
        int delayMs;              // per payload byte
        int maxReadMs;            // the bound of one read
        qsizetype stopAfterReads; // -1: never asked to stop
        WanXiangFrameReader::Outcome outcome;
        bool payloadComplete;
    } cases[] = {
        {"asked to stop before reading", 0, 60'000, 0, WanXiangFrameReader::Outcome::Stopped, true},
        {"asked to stop inside the header", 0, 60'000, 10, WanXiangFrameReader::Outcome::Stopped,
         true},
        {"asked to stop inside a payload of 200,000 bytes", 0, 60'000, 100,
         WanXiangFrameReader::Outcome::Stopped, true},
        {"a payload still trickling at the bound", 1, 30, -1, WanXiangFrameReader::Outcome::Frame,
         false},
    };
    for (const auto& c : cases) {
        EndlessTrickle peer(announcing(200'000), c.delayMs);
        WanXiangFrameReader reader(peer, 50, c.maxReadMs);
        const auto result =
            reader.next([&] { return c.stopAfterReads >= 0 && peer.reads >= c.stopAfterReads; });
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.payloadComplete, c.payloadComplete) << c.name;
        // It stopped early, not after 200,000 reads.
        EXPECT_LT(peer.reads, 10'000) << c.name;
        if (c.stopAfterReads >= 0) {
            EXPECT_EQ(peer.reads, c.stopAfterReads) << c.name;
        }
    }
}

} // namespace
