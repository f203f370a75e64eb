#pragma once

#include <QString>

// What the billing module asks of its dialog (TWXLoginForm). The lists are read at the moment
// they are used, so a change typed into the dialog takes effect at once.
class WanXiangUi {
public:
    virtual ~WanXiangUi() = default;

    // Edit1: the types forwarded to the GIS service.
    [[nodiscard]] virtual QString handledTypes() const = 0;
    // Edit2: the types not written to the main log.
    [[nodiscard]] virtual QString hiddenTypes() const = 0;
    // Edit3: the types forwarded to the IM user named by command 4.
    [[nodiscard]] virtual QString returnedTypes() const = 0;
    // "维持连接": the login confirmation switches the heartbeat on.
    [[nodiscard]] virtual bool keepAlive() const = 0;
    // Shows the dialog modally with "万象服务器已连接" or "万象服务器已断开"; true for "登录".
    [[nodiscard]] virtual bool askLogin(bool connected) = 0;
};
