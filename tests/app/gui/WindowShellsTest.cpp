/*
 * Checks the outer shell of the program's secondary windows: class name, caption, client size,
 * resizability, frame, close behaviour and icon. One table drives the first test, where each row
 * builds a fresh window through a factory, shows it and compares it with the row's values. The
 * other tests cover the popup's place on the screen and the icon resource. They create real
 * widgets, so a GUI application object must exist before they run.
 */
#include "app/gui/AboutBox.h"
#include "app/gui/LoginDialog.h"
#include "editor/gui/ConfigEditor.h"
#include "editor/gui/EditPrintDataForm.h"
#include "editor/gui/SetVarForm.h"
#include "gui/WindowFrame.h"
#include "notify/gui/ConfirmPopup.h"
#include "notify/gui/TimedPopup.h"
#include "wanxiang/gui/WXLoginForm.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Every secondary window: its caption and client area, a fixed size unless it is sizeable, and
// closing it must not end the program while the main window sits in the tray.
TEST(WindowShells, HaveTheirCaptionsFramesAndClientSizes) {
    // A factory per row lets widgets of unrelated classes share one loop, and no window is built
    // until its row is reached.
    const struct {
        const char* className;
        std::function<std::unique_ptr<QWidget>()> create;
        const char* caption;
        QSize clientSize;
        bool fixedSize;
        bool frameless;
    } cases[] = {
        {"TLogin_Form",
         [] { return std::make_unique<TLogin_Form>(); },
         "连接服务器",
         {320, 175},
         true,
         false},
        {"TAboutBox",
         [] { return std::make_unique<TAboutBox>(); },
         "About",
         {516, 434},
         true,
         false},
        {"TForm5", [] { return std::make_unique<TForm5>(); }, "提示", {397, 262}, true, false},
        {"TForm7", [] { return std::make_unique<TForm7>(); }, "", {443, 319}, true, true},
        {"TForm6", [] { return std::make_unique<TForm6>(); }, "配置文件", {354, 330}, true, false},
        {"TEditPrintDataForm",
         [] { return std::make_unique<TEditPrintDataForm>(); },
         "编辑打印数据",
         {791, 471},
         false,
         false},
        {"TSetVarForm",
         [] { return std::make_unique<TSetVarForm>(); },
         "设置参数",
         {423, 304},
         true,
         false},
        {"TWXLoginForm",
         [] { return std::make_unique<TWXLoginForm>(); },
         "万象登录",
         {276, 268},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        const std::unique_ptr<QWidget> window = c.create();
        window->show();
        // The meta-object reports the derived name only when the class itself carries Q_OBJECT;
        // without it the name of the base class would come back and this would fail.
        EXPECT_STREQ(window->metaObject()->className(), c.className);
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(window->size(), c.clientSize);
        // Equal minimum and maximum sizes are how Qt expresses a window that can't be resized.
        // Only the TEditPrintDataForm row expects them to differ.
        EXPECT_EQ(window->minimumSize() == window->maximumSize(), c.fixedSize);
        EXPECT_EQ(window->windowFlags().testFlag(Qt::FramelessWindowHint), c.frameless);
        EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose));
        EXPECT_FALSE(window->windowIcon().isNull());
    }
}

TEST(WindowShells, ScreenCentredWindowsStandInTheMiddle) {
    // The popup is never shown here, so its position and flags must already be set when the
    // constructor returns.
    TForm7 popup;
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    const QPoint windowCentre = popup.geometry().center();
    // Halving odd sizes such as 443 by 319 rounds to whole pixels, so the centres may differ
    // slightly. The distance adds both axes, which allows one pixel on each.
    EXPECT_LE((windowCentre - screenCentre).manhattanLength(), 2);
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(ProgramIcon, LoadsFromTheResource) {
    const QIcon icon = programIcon();
    ASSERT_FALSE(icon.isNull());
    // An icon built from a file name can be non-null although its image can't be loaded; asking
    // for a pixmap proves that there is something to draw.
    EXPECT_FALSE(icon.pixmap(32, 32).isNull());
}

} // namespace
