#pragma once

#include "gui/Subsystem.h"

class TWXLoginForm;

// The billing link in the running program: its dialog, opened by "登录万象接口".
class WanXiangSubsystem final : public Subsystem {
public:
    explicit WanXiangSubsystem(const WindowHost& host);
    ~WanXiangSubsystem() override;

private:
    OwnedWindow<TWXLoginForm> WXLoginForm;
};
