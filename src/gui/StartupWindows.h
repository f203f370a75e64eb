#pragma once

#include <QMap>

#include <functional>

class QWidget;

// The secondary windows, in the order the program creates them at start-up (before the main
// window first shows); every window is created once and then only shown and hidden.
enum class StartupWindow {
    Login_Form,
    JK_Form,
    Form4,
    Form5,
    Form6,
    AboutBox,
    Form7,
    EditPrintDataForm,
    SetVarForm,
    WXLoginForm,
};

// Collects the subsystems' window factories and runs them in the start-up order, so that each
// subsystem creates its own windows while the order stays that of the whole program.
class StartupWindows final {
public:
    using Factory = std::function<void(QWidget* parent)>;

    // One factory per window; a second one for the same window replaces the first.
    void add(StartupWindow window, Factory create);
    // Runs the factories in the start-up order, each once; later calls create nothing.
    void createAll(QWidget* parent);

private:
    QMap<StartupWindow, Factory> m_factories;
};
