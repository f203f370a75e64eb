/*
 * Joins the billing module to its dialog and to menu item N20: the menu item calls the module, the
 * module asks back through WanXiangUi, and each answer is fetched from the dialog. The dialog must
 * therefore exist before the module asks for anything.
 */
#include "wanxiang/gui/WanXiangSubsystem.h"

#include "gui/StartupWindows.h"
#include "gui/WindowStacking.h"
#include "wanxiang/gui/WXLoginForm.h"

#include <QAction>
#include <QMainWindow>

WanXiangSubsystem::WanXiangSubsystem(SessionServices& services, const WindowHost& host)
    : m_module(services, *this) {
    host.windows.add(StartupWindow::WXLoginForm,
                     [this](QWidget* parent) { WXLoginForm.reset(new TWXLoginForm(parent)); });
    QObject::connect(&host.menuItem("N20"), &QAction::triggered, &host.mainWindow,
                     [this] { m_module.N20Click(); });
}

// Defined here, where TWXLoginForm is a complete type; the header only declares it.
WanXiangSubsystem::~WanXiangSubsystem() = default;

QString WanXiangSubsystem::handledTypes() const {
    return WXLoginForm->handledTypes();
}

QString WanXiangSubsystem::hiddenTypes() const {
    return WXLoginForm->hiddenTypes();
}

QString WanXiangSubsystem::returnedTypes() const {
    return WXLoginForm->returnedTypes();
}

bool WanXiangSubsystem::keepAlive() const {
    return WXLoginForm->keepAlive();
}

bool WanXiangSubsystem::askLogin(bool connected) {
    WXLoginForm->showLinkState(connected);
    return Stacking::execAbove(*WXLoginForm.get()) == QDialog::Accepted;
}
