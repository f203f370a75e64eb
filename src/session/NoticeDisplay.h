#pragma once

#include <QString>

// A modal notice in the timed popup's window, captioned "提示" and without a countdown (the
// release notes of an update). The notification subsystem provides it; the services hand it to
// whoever asks, so no subsystem includes another.
class NoticeDisplay {
public:
    virtual ~NoticeDisplay() = default;
    // Shows `text` ("#Enter#" breaks lines) and returns when the operator has closed it.
    virtual void showModalNotice(const QString& text) = 0;
};
