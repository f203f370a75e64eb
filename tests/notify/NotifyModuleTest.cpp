#include "notify/NotifyModule.h"
#include "base/WindowMessage.h"
#include "support/ModuleFixture.h"

namespace {

class NotifyModuleTest : public ModuleFixture {
protected:
    NotifyModule m_module{m_services};
};

TEST_F(NotifyModuleTest, AFailedInstallerDownloadIsShownInTheStatusPanel) {
    m_services.router().route(WindowMessageEvent(1923, 0, 0));
    EXPECT_TRUE(status[StatusLine::kStatusPanel].isEmpty());
    m_services.router().route(WindowMessageEvent(1922, 0, 0));
    EXPECT_EQ(status[StatusLine::kStatusPanel], QStringLiteral("下载 声音驱动 失败"));
}

} // namespace
