// Byte streams from the billing server: the frame reader must cut any stream, however it is
// split into reads and pauses, without holding more than one header and the largest payload,
// and every frame it returns must carry the magic and a bounded length. Each payload is
// decoded and deciphered as the reader does. Input: one steering byte per read (its size and
// whether the read times out), then the stream.

#include "FuzzSupport.h"

#include "wanxiang/WanXiangFrameReader.h"

#include <algorithm>

namespace {

// Hands out the stream in reads of the steered sizes; a steering byte with the high bit set
// is a pause (a time-out) instead.
class SteeredSource final : public ByteSource {
public:
    SteeredSource(QByteArray steering, QByteArray stream)
        : m_steering(std::move(steering))
        , m_stream(std::move(stream)) {}

    TcpClient::ReadResult read(char* buffer, qsizetype capacity, int /*timeoutMs*/) override {
        if (m_position >= m_stream.size())
            return {TcpClient::ReadStatus::Closed, 0, {}};
        const auto steer = static_cast<unsigned char>(m_steering.at(m_step++ % m_steering.size()));
        // Never two pauses in a row, so every other read makes progress.
        m_paused = (steer & 0x80) != 0 && !m_paused;
        if (m_paused)
            return {TcpClient::ReadStatus::TimedOut, 0, {}};
        const qsizetype size =
            std::min({capacity, qsizetype(steer & 0x7f) * 7 + 1, m_stream.size() - m_position});
        std::copy_n(m_stream.constData() + m_position, size, buffer);
        m_position += size;
        return {TcpClient::ReadStatus::Data, size, {}};
    }

private:
    QByteArray m_steering;
    QByteArray m_stream;
    qsizetype m_position = 0;
    qsizetype m_step = 0;
    bool m_paused = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    QByteArray steering;
    for (int i = 0; i < 8; ++i)
        steering.append(static_cast<char>(input.takeByte()));
    SteeredSource source(steering, input.rest());
    WanXiangFrameReader reader(source, 0);
    const qsizetype bound = WanXiang::kHeaderSize + WanXiang::kMaxPayload;
    // Every other read consumes a byte at least, so the stream ends within this many polls.
    for (std::size_t polls = 0; polls <= 4 * (size + 1); ++polls) {
        const WanXiangFrameReader::Result result = reader.next();
        fuzzCheck(reader.bufferedBytes() <= bound, "the reader holds more than one frame");
        if (result.outcome == WanXiangFrameReader::Outcome::Closed)
            break;
        if (result.outcome != WanXiangFrameReader::Outcome::Frame)
            continue;
        fuzzCheck(result.header.magic == WanXiang::kMagic, "a frame without the magic");
        fuzzCheck(result.header.length <= WanXiang::kMaxPayload, "an unbounded payload length");
        fuzzCheck(!result.payloadComplete ||
                      result.payload.size() == qsizetype(result.header.length),
                  "a payload of the wrong size");
        (void)WanXiang::decodePayload(result.payload, QStringLiteral("k3y!pass"));
    }
    return 0;
}
