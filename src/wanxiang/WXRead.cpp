#include "wanxiang/WXRead.h"

#include "base/WindowMessage.h"
#include "wanxiang/WanXiangInfoTable.h"

#include <exception>

namespace {

// The poll counter wraps to 0 above this value.
constexpr std::uint32_t kLastPollNumber = 0xFFFFFFFAU;

} // namespace

TWX_Read::TWX_Read(std::unique_ptr<ByteSource> source, WanXiangInfoTable& info, QString WX_Password,
                   QString ExecNum, bool If_Debug, ProblemReport problem, int readTimeoutMs)
    : m_source(std::move(source))
    , m_frames(*m_source, readTimeoutMs)
    , m_info(info)
    , FWX_Password(std::move(WX_Password))
    , FExecNum(std::move(ExecNum))
    , FDebug(If_Debug)
    , m_problem(std::move(problem)) {}

void TWX_Read::Execute(const BackgroundTask::Control& control) {
    while (!control.stopRequested()) {
        try {
            if (!WX_ReadBuff())
                break;
        } catch (const std::exception&) {
            // A failed poll is followed by the next one.
        }
    }
    WindowMessages::post(WindowMessages::kWanXiangLogin, 0, 0);
}

bool TWX_Read::WX_ReadBuff() {
    if (++FNum > kLastPollNumber)
        FNum = 0;
    const WanXiangFrameReader::Result result = m_frames.next();
    switch (result.outcome) {
    case WanXiangFrameReader::Outcome::Closed:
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
        WindowMessages::post(WindowMessages::kWanXiangFrame, result.header.type, FNum);
        return true;
    }
    return true;
}

void TWX_Read::keep(const WanXiangFrameReader::Result& frame) {
    const QString hex = WanXiang::typeHex(frame.header.type);
    const bool listed = WanXiang::typeListed(hex, FExecNum);
    if (!FDebug && !(listed && frame.header.length > 0))
        return;
    // A payload that did not come in time leaves the text empty.
    const QString text = frame.payloadComplete && frame.header.length > 0
                             ? WanXiang::decodePayload(frame.payload, FWX_Password)
                             : QString();
    m_info.store(hex + u'-' + QString::number(FNum), text);
}
