#include "editor/gui/EditorSubsystem.h"

#include "editor/gui/ConfigEditor.h"
#include "editor/gui/EditPrintDataForm.h"
#include "editor/gui/SetVarForm.h"
#include "gui/StartupWindows.h"

#include <QAction>
#include <QMainWindow>

EditorSubsystem::EditorSubsystem(const WindowHost& host) {
    host.windows.add(StartupWindow::Form6,
                     [this](QWidget* parent) { Form6.reset(new TForm6(parent)); });
    host.windows.add(StartupWindow::EditPrintDataForm, [this](QWidget* parent) {
        EditPrintDataForm.reset(new TEditPrintDataForm(parent));
    });
    host.windows.add(StartupWindow::SetVarForm,
                     [this](QWidget* parent) { SetVarForm.reset(new TSetVarForm(parent)); });
    QObject::connect(&host.menuItem("N8"), &QAction::triggered, &host.mainWindow,
                     [this] { Form6->show(); });
    QObject::connect(&host.menuItem("N19"), &QAction::triggered, &host.mainWindow,
                     [this] { EditPrintDataForm->show(); });
}

EditorSubsystem::~EditorSubsystem() = default;
