#include "notify/NotifyModule.h"

#include "base/WindowMessage.h"
#include "session/SessionServices.h"

NotifyModule::NotifyModule(SessionServices& services)
    : AgentModule(services) {
    services.showStatusTextOn(WindowMessages::kVoiceDownloadFailed,
                              QStringLiteral("下载 声音驱动 失败"));
}
