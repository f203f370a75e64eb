#pragma once

#include <QString>

// What the notify module asks of its windows. The popups themselves follow their models
// (TimedPopupState, ConfirmList).
class NotifyUi {
public:
    virtual ~NotifyUi() = default;

    // "文字语音播放失败，系统没有声音驱动，现在安装吗？", title "错误", OK and Cancel; true for OK.
    [[nodiscard]] virtual bool askVoiceSetup() = 0;
    // A push's confirmation: `text` with the title "提示", OK and Cancel; true for OK.
    [[nodiscard]] virtual bool askPushConfirmation(const QString& text) = 0;
    // The message dialog "推送消息失败".
    virtual void showPushFailed() = 0;
};
