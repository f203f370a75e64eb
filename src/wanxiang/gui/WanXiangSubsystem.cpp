#include "wanxiang/gui/WanXiangSubsystem.h"

#include "gui/StartupWindows.h"
#include "wanxiang/gui/WXLoginForm.h"

#include <QAction>
#include <QMainWindow>

WanXiangSubsystem::WanXiangSubsystem(const WindowHost& host) {
    host.windows.add(StartupWindow::WXLoginForm,
                     [this](QWidget* parent) { WXLoginForm.reset(new TWXLoginForm(parent)); });
    QObject::connect(&host.menuItem("N20"), &QAction::triggered, &host.mainWindow,
                     [this] { WXLoginForm->show(); });
}

WanXiangSubsystem::~WanXiangSubsystem() = default;
