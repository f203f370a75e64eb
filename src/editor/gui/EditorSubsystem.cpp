/*
 * Registers how the three editor windows are made and ties two menu items to them. The host calls
 * the factories later, and the OwnedWindow members then hold the windows.
 */
#include "editor/gui/EditorSubsystem.h"

#include "editor/gui/ConfigEditor.h"
#include "editor/gui/EditPrintDataForm.h"
#include "editor/gui/SetVarForm.h"
#include "gui/StartupWindows.h"
#include "gui/WindowStacking.h"
#include "session/SessionServices.h"

#include <QAction>
#include <QDir>
#include <QMainWindow>

EditorSubsystem::EditorSubsystem(SessionServices& services, const WindowHost& host) {
    host.windows.add(StartupWindow::Form6, [this, &services](QWidget* parent) {
        Form6.reset(new TForm6(
            QDir(services.folders().config).filePath(QStringLiteral("config.ini")),
            [&services] { services.requestReinitialisation(); }, parent));
    });
    host.windows.add(StartupWindow::EditPrintDataForm, [this, &services](QWidget* parent) {
        // The lambda looks SetVarForm up at each use, since its factory is registered after this
        // one; a pointer taken here could still be null.
        EditPrintDataForm.reset(new TEditPrintDataForm(
            &services.log(), [this] { return SetVarForm.get(); }, parent));
    });
    host.windows.add(StartupWindow::SetVarForm,
                     [this](QWidget* parent) { SetVarForm.reset(new TSetVarForm(parent)); });
    // Form6 is read when the item is triggered, so the window must have been created by then.
    QObject::connect(&host.menuItem("N8"), &QAction::triggered, &host.mainWindow,
                     [this] { Form6->N8Click(); });
    QObject::connect(&host.menuItem("N19"), &QAction::triggered, &host.mainWindow,
                     [this] { (void)Stacking::execAbove(*EditPrintDataForm.get()); });
}

EditorSubsystem::~EditorSubsystem() = default;
