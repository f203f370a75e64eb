#include "update/UpdateModule.h"
#include "base/WindowMessage.h"
#include "support/ModuleFixture.h"

namespace {

class UpdateModuleTest : public ModuleFixture {
protected:
    UpdateModule m_module{m_services};
};

TEST_F(UpdateModuleTest, TheCheckersReportsSetTheStatusPanel) {
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {2017, "下载 ZEBPrinter 失败"},
        {2018, "是最新版本"},
        {2019, "正在下载更新..."},
        {2020, "下载更新程序失败"},
    };
    for (const auto& c : cases) {
        m_services.router().route(WindowMessageEvent(c.number, 0, 0));
        EXPECT_EQ(status[StatusLine::kStatusPanel], QString::fromUtf8(c.text)) << c.number;
    }
    // Numbers without a status text leave the panel as it is.
    for (int silent : {1923, 2015, 2021, 2023, 2024, 2048, 0}) {
        m_services.router().route(WindowMessageEvent(silent, 0, 0));
        EXPECT_EQ(status[StatusLine::kStatusPanel], QStringLiteral("下载更新程序失败")) << silent;
    }
}

} // namespace
