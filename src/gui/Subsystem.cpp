/*
 * Finds a menu action by name and ends the program when it is absent, so callers need no null
 * check.
 */
#include "gui/Subsystem.h"

#include <QAction>
#include <QMainWindow>

QAction& WindowHost::menuItem(const char* objectName) const {
    auto* action = mainWindow.findChild<QAction*>(QLatin1String(objectName));
    if (action == nullptr)
        qFatal("the main window has no menu item %s", objectName);
    return *action;
}
