#include "update/UpdateModule.h"

#include "base/WindowMessage.h"
#include "session/SessionServices.h"

UpdateModule::UpdateModule(SessionServices& services)
    : AgentModule(services) {
    using namespace WindowMessages;
    services.showStatusTextOn(kUpdateDownloadFailed, QStringLiteral("下载 ZEBPrinter 失败"));
    services.showStatusTextOn(kUpdateNotNewer, QStringLiteral("是最新版本"));
    services.showStatusTextOn(kUpdateDownloading, QStringLiteral("正在下载更新..."));
    services.showStatusTextOn(kUpdaterDownloadFailed, QStringLiteral("下载更新程序失败"));
}
