#pragma once

#include "base/BackgroundTask.h"
#include "wanxiang/WanXiangFrameReader.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class WanXiangInfoTable;

// TWX_Read: the billing connection's reader, the work of a BackgroundTask. Each poll reads one
// frame (with a 50 ms time-out), deciphers its text into WX_Info when its type is one to keep
// (or every text when FDebug) and posts message 2015 (type, poll counter). It ends when it is
// asked to or when the connection has ended, and then posts 2024 with 0 (log in again). It
// never touches a window; a damaged header is reported through `problem`, on its own thread.
class TWX_Read final {
public:
    using ProblemReport = std::function<void(const QString& line)>;

    // `info` must outlive the reader; `ExecNum`: the comma-separated types to keep.
    TWX_Read(std::unique_ptr<ByteSource> source, WanXiangInfoTable& info, QString WX_Password,
             QString ExecNum, bool If_Debug, ProblemReport problem, int readTimeoutMs = 50);

    // The polling loop.
    void Execute(const BackgroundTask::Control& control);
    // One poll; false once the connection has ended.
    bool WX_ReadBuff();

    [[nodiscard]] std::uint32_t pollCounter() const { return FNum; }

private:
    void keep(const WanXiangFrameReader::Result& frame);

    std::unique_ptr<ByteSource> m_source;
    WanXiangFrameReader m_frames; // holds the bytes of the current read (FStream)
    WanXiangInfoTable& m_info;
    QString FWX_Password;
    QString FExecNum;
    std::uint32_t FNum = 0;
    bool FDebug = false;
    ProblemReport m_problem;
};
