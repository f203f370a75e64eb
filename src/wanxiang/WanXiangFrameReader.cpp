/*
 * Cuts a byte stream into frames with one buffer, m_input, that lives on between calls. next() has
 * fill() gather a whole header, checks it, takes it off and then gathers the payload. When fill()
 * ends early, what has arrived stays in the buffer and the following call continues from there. A
 * header that fails the check goes to resynchronise(), which moves the buffer on to the next
 * possible frame start.
 */
#include "wanxiang/WanXiangFrameReader.h"

namespace {

// The magic as it stands on the wire (little-endian).
const QByteArray kMagicBytes("\x65\xAB\x65\xAB", 4);

} // namespace

// Returns Complete without reading or asking for a stop when the buffer already holds `count`
// bytes.
WanXiangFrameReader::Fill WanXiangFrameReader::fill(qsizetype count,
                                                    const StopCheck& stopRequested) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_maxReadMs);
    while (m_input.size() < count) {
        if (stopRequested && stopRequested())
            return Fill::Stopped;
        if (std::chrono::steady_clock::now() >= deadline)
            return Fill::TimedOut;
        const qsizetype have = m_input.size();
        // The source writes straight into the buffer's tail, which is then cut back to what came.
        // With 5 of 20 bytes held and 3 read, the size goes 5, 20, 8.
        m_input.resize(count);
        const TcpClient::ReadResult read =
            m_source.read(m_input.data() + have, count - have, m_timeoutMs);
        m_input.resize(have + (read.status == TcpClient::ReadStatus::Data ? read.size : 0));
        if (read.status == TcpClient::ReadStatus::TimedOut)
            return Fill::TimedOut;
        if (read.status != TcpClient::ReadStatus::Data)
            return Fill::Closed;
    }
    return Fill::Complete;
}

void WanXiangFrameReader::resynchronise() {
    // The search starts at 1 because the rejected header may itself begin with a good magic; from
    // 0 it would be found again and the reader would never move on.
    const qsizetype next = m_input.indexOf(kMagicBytes, 1);
    if (next > 0) {
        m_input.remove(0, next);
        return;
    }
    // Keep a tail that may be the beginning of the magic.
    for (qsizetype keep = kMagicBytes.size() - 1; keep > 0; --keep) {
        // Longest tail first: for a buffer ending in 65 AB 65, testing one byte first would keep
        // the last 65 and lose the two before it.
        if (m_input.endsWith(kMagicBytes.left(keep))) {
            m_input.remove(0, m_input.size() - keep);
            return;
        }
    }
    m_input.clear();
}

WanXiangFrameReader::Result WanXiangFrameReader::next(const StopCheck& stopRequested) {
    Result result;
    switch (fill(WanXiang::kHeaderSize, stopRequested)) {
    case Fill::Complete:
        break;
    case Fill::TimedOut:
        result.outcome = Outcome::TimedOut;
        return result;
    case Fill::Closed:
        result.outcome = Outcome::Closed;
        return result;
    case Fill::Stopped:
        result.outcome = Outcome::Stopped;
        return result;
    }
    result.header = WanXiang::decodeHeader(m_input.constData());
    if (result.header.magic != WanXiang::kMagic || result.header.length > WanXiang::kMaxPayload) {
        if (result.header.magic == WanXiang::kMagic)
            result.problem = QStringLiteral("WX Read : 帧头损坏，数据长度 %1 超过上限 %2，已丢弃")
                                 .arg(result.header.length)
                                 .arg(WanXiang::kMaxPayload);
        result.outcome = Outcome::Dropped;
        resynchronise();
        return result;
    }
    // The header goes before the payload is awaited. If the payload is late or the connection
    // closes, the outcome is still Frame, with payloadComplete false, and the bytes left over are
    // examined as a header by the next call.
    m_input.remove(0, WanXiang::kHeaderSize);
    result.outcome = Outcome::Frame;
    const auto length = static_cast<qsizetype>(result.header.length);
    if (length > 0) {
        const Fill payload = fill(length, stopRequested);
        if (payload == Fill::Stopped) {
            result.outcome = Outcome::Stopped;
            return result;
        }
        result.payloadComplete = payload == Fill::Complete;
        if (result.payloadComplete) {
            result.payload = m_input.left(length);
            m_input.remove(0, length);
        }
    }
    return result;
}
