#include "notify/gui/NotifySubsystem.h"

#include "gui/StartupWindows.h"
#include "notify/gui/ConfirmPopup.h"
#include "notify/gui/MonitorWindow.h"
#include "notify/gui/TimedPopup.h"
#include "session/SessionServices.h"

#include <QAction>
#include <QMainWindow>

NotifySubsystem::NotifySubsystem(SessionServices& services, const WindowHost& host)
    : m_module(services) {
    Monitor& monitor = services.monitor();
    host.windows.add(StartupWindow::JK_Form, [this, &monitor](QWidget* parent) {
        JK_Form.reset(new TJK_Form(monitor, parent));
    });
    host.windows.add(StartupWindow::Form5,
                     [this](QWidget* parent) { Form5.reset(new TForm5(parent)); });
    host.windows.add(StartupWindow::Form7,
                     [this](QWidget* parent) { Form7.reset(new TForm7(parent)); });

    QAction& checkBox1 = host.menuItem("CheckBox1");
    QObject::connect(&checkBox1, &QAction::triggered, &monitor, &Monitor::setOn);
    QObject::connect(&monitor, &Monitor::switched, &checkBox1, &QAction::setChecked);
}

NotifySubsystem::~NotifySubsystem() = default;
