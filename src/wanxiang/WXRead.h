#pragma once

#include "base/BackgroundTask.h"
#include "wanxiang/WanXiangFrameReader.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class DropTally;
class PendingFrames;
class WanXiangInfoTable;

// What bounds the frames waiting for the routing, and where drops are counted; each may be
// absent. They must outlive the reader.
struct ReaderBacklog {
    PendingFrames* frames = nullptr;
    DropTally* textsDropped = nullptr;  // WX_Info entries dropped to make room
    DropTally* framesDropped = nullptr; // announced frames dropped to make room
};

// TWX_Read: the billing connection's reader, the work of a BackgroundTask. Each poll reads one
// frame (with a 50 ms time-out), deciphers its text into WX_Info when its type is one to keep
// (or every text when FDebug) and posts message 2015 (type, poll counter). It ends when it is
// asked to or when the connection has ended, and then posts 2024 with 0 (log in again). It
// never touches a window; a damaged header is reported through `problem`, on its own thread.
class TWX_Read final {
public:
    using ProblemReport = std::function<void(const QString& line)>;
    using Backlog = ReaderBacklog;

    // `info` must outlive the reader; `ExecNum`: the comma-separated types to keep.
    TWX_Read(std::unique_ptr<ByteSource> source, WanXiangInfoTable& info, QString WX_Password,
             QString ExecNum, bool If_Debug, ProblemReport problem, int readTimeoutMs = 50,
             int maxReadMs = WanXiangFrameReader::kMaxReadMs, Backlog backlog = {});

    // The polling loop; it looks at the stop request between two reads of the connection.
    void Execute(const BackgroundTask::Control& control);
    // One poll; false once the connection has ended or the stop request came.
    bool WX_ReadBuff(const WanXiangFrameReader::StopCheck& stopRequested = {});

    [[nodiscard]] std::uint32_t pollCounter() const { return FNum; }
    // The time-out of the polls to come; set between two polls, on the polling thread.
    void setReadTimeoutMs(int timeoutMs) { m_frames.setTimeoutMs(timeoutMs); }

private:
    void keep(const WanXiangFrameReader::Result& frame);
    // Adds the frame to the backlog; false when no message is to be posted for it.
    [[nodiscard]] bool announce(std::uint32_t type);

    std::unique_ptr<ByteSource> m_source;
    WanXiangFrameReader m_frames; // holds the bytes of the current read (FStream)
    WanXiangInfoTable& m_info;
    QString FWX_Password;
    QString FExecNum;
    std::uint32_t FNum = 0;
    bool FDebug = false;
    ProblemReport m_problem;
    Backlog m_backlog;
};
