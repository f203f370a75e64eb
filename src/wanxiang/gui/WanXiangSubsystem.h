#pragma once

#include "gui/Subsystem.h"
#include "wanxiang/WanXiangModule.h"
#include "wanxiang/WanXiangUi.h"

class SessionServices;
class TWXLoginForm;

// The billing link in the running program: the billing module and its dialog, opened by
// "登录万象接口"; the dialog's lists and keep-alive switch steer the module.
class WanXiangSubsystem final : public Subsystem, public WanXiangUi {
public:
    WanXiangSubsystem(SessionServices& services, const WindowHost& host);
    ~WanXiangSubsystem() override;

    [[nodiscard]] WanXiangModule& module() { return m_module; }

    // WanXiangUi
    [[nodiscard]] QString handledTypes() const override;
    [[nodiscard]] QString hiddenTypes() const override;
    [[nodiscard]] QString returnedTypes() const override;
    [[nodiscard]] bool keepAlive() const override;
    [[nodiscard]] bool askLogin(bool connected) override;

private:
    OwnedWindow<TWXLoginForm> WXLoginForm;
    WanXiangModule m_module;
};
