/*
 * Runs the polling loop that turns frames from the connection into stored texts and window
 * messages. Execute() repeats WX_ReadBuff(), which advances FNum, reads through m_frames and
 * passes a frame first to keep() and then to announce(). The type and FNum together name a text in
 * m_info, and the same pair goes into the posted message and the pending frame.
 */
#include "wanxiang/WXRead.h"

#include "base/WindowMessage.h"
#include "wanxiang/DropTally.h"
#include "wanxiang/PendingFrames.h"
#include "wanxiang/WanXiangInfoTable.h"

#include <exception>

namespace {

// The poll counter wraps to 0 above this value.
constexpr std::uint32_t kLastPollNumber = 0xFFFFFFFAU;

} // namespace

// m_frames is built on *m_source, so m_source has to stay declared before it in the class.
TWX_Read::TWX_Read(std::unique_ptr<ByteSource> source, WanXiangInfoTable& info, QString WX_Password,
                   QString ExecNum, bool If_Debug, ProblemReport problem, int readTimeoutMs,
                   int maxReadMs, Backlog backlog)
    : m_source(std::move(source))
    , m_frames(*m_source, readTimeoutMs, maxReadMs)
    , m_info(info)
    , FWX_Password(std::move(WX_Password))
    , FExecNum(std::move(ExecNum))
    , FDebug(If_Debug)
    , m_problem(std::move(problem))
    , m_backlog(backlog) {}

void TWX_Read::Execute(const BackgroundTask::Control& control) {
    const auto stopRequested = [&control] { return control.stopRequested(); };
    while (!control.stopRequested()) {
        try {
            if (!WX_ReadBuff(stopRequested))
                break;
        } catch (const std::exception&) {
            // A failed poll is followed by the next one.
        }
    }
    WindowMessages::post(WindowMessages::kWanXiangLogin, 0, 0);
}

bool TWX_Read::WX_ReadBuff(const WanXiangFrameReader::StopCheck& stopRequested) {
    // Counts polls rather than frames: a time-out advances it too, so the numbers of successive
    // frames can have gaps. At 0xFFFFFFFA the increment gives 0xFFFFFFFB, which is above the limit
    // and becomes 0.
    if (++FNum > kLastPollNumber)
        FNum = 0;
    const WanXiangFrameReader::Result result = m_frames.next(stopRequested);
    switch (result.outcome) {
    case WanXiangFrameReader::Outcome::Closed:
    case WanXiangFrameReader::Outcome::Stopped:
        return false;
    case WanXiangFrameReader::Outcome::TimedOut:
        return true;
    case WanXiangFrameReader::Outcome::Dropped:
        if (!result.problem.isEmpty() && m_problem)
            m_problem(result.problem);
        return true;
    case WanXiangFrameReader::Outcome::Frame:
        keep(result);
        // The entry is stored before the message that names it is posted.
        if (announce(result.header.type))
            WindowMessages::post(WindowMessages::kWanXiangFrame, result.header.type, FNum);
        return true;
    }
    return true;
}

void TWX_Read::keep(const WanXiangFrameReader::Result& frame) {
    const QString hex = WanXiang::typeHex(frame.header.type);
    const bool listed = WanXiang::typeListed(hex, FExecNum);
    // Without FDebug a listed type of length 0 is not stored either, so a message can be posted
    // with no entry behind it.
    if (!FDebug && !(listed && frame.header.length > 0))
        return;
    // A payload that did not come in time leaves the text empty.
    const QString text = frame.payloadComplete && frame.header.length > 0
                             ? WanXiang::decodePayload(frame.payload, FWX_Password)
                             : QString();
    const int dropped = m_info.store(WanXiang::infoName(hex, FNum), text);
    // No test for 0 is needed, since add() ignores it.
    if (m_backlog.textsDropped)
        m_backlog.textsDropped->add(dropped);
}

bool TWX_Read::announce(std::uint32_t type) {
    // Without a backlog each frame gets its own message.
    if (!m_backlog.frames)
        return true;
    std::optional<PendingFrames::Frame> dropped;
    const bool post = m_backlog.frames->add({type, FNum}, dropped);
    if (dropped) {
        // The dropped frame has left the queue that the routing takes from, so its text is removed
        // along with it.
        m_info.remove(WanXiang::infoName(WanXiang::typeHex(dropped->type), dropped->number));
        if (m_backlog.framesDropped)
            m_backlog.framesDropped->add(1);
    }
    return post;
}
