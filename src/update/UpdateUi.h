#pragma once

#include <QString>

// What the update module asks of its windows.
class UpdateUi {
public:
    virtual ~UpdateUi() = default;

    // "已经为您下载好了新版本，是否更新系统？", caption "提示", OK and Cancel; true for OK.
    [[nodiscard]] virtual bool askInstall() = 0;
    // The release notes of the last update, modal, caption "提示", without a countdown.
    virtual void showReleaseNotes(const QString& text) = 0;
};
