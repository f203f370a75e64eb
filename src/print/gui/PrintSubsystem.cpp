/*
 * Connects the print module with the desktop in both directions. Menu actions lead into m_module,
 * while the module reaches the tray, the questions and the notices through the PrintUi overrides.
 * The two windows work on lists the module owns and print through callbacks into it, so the module
 * has to outlive them.
 */
#include "print/gui/PrintSubsystem.h"

#include "base/AppDefaults.h"
#include "gui/DesktopIntegration.h"
#include "gui/Questions.h"
#include "gui/StartupWindows.h"
#include "gui/WindowStacking.h"
#include "print/gui/PrintErrorDialog.h"
#include "print/gui/RecentJobsWindow.h"
#include "session/SessionServices.h"

#include <QAction>
#include <QMainWindow>

// The initialisers run in the order the header declares the members: the module comes after the
// host and the driver printer because it keeps working with both. It receives *this before the
// constructor body has run.
PrintSubsystem::PrintSubsystem(SessionServices& services, const WindowHost& host,
                               const PrinterList& printers, NetworkPrinter::Timeouts timeouts)
    : m_host(host)
    , m_driverPrinter(services.log(), printers)
    , m_module(services, *this, printers, m_driverPrinter, timeouts) {
    // Only a factory is registered here; Form4 stays empty until the window registry calls it with
    // a parent.
    host.windows.add(StartupWindow::Form4, [this](QWidget* parent) {
        Form4.reset(new TForm4(
            m_module.printErrors(),
            [this](const QString& ip, const QString& info, int port, int width, int height) {
                return m_module.MyPrintImage(ip, info, port, width, height);
            },
            parent));
    });
    // The main window is the context of these connections, so they end with it. The lambdas
    // capture this, so the subsystem must exist for as long as the menu can be used.
    QObject::connect(&host.menuItem("N13"), &QAction::triggered, &host.mainWindow,
                     [this] { showPrintErrorList(); });
    QObject::connect(&host.menuItem("RecentJobs"), &QAction::triggered, &host.mainWindow,
                     [this] { showRecentJobs(); });
    QObject::connect(&host.menuItem("N15"), &QAction::triggered, &host.mainWindow,
                     [this] { N15Click(); });
    QObject::connect(&host.menuItem("N16"), &QAction::triggered, &host.mainWindow,
                     [this] { N16Click(); });
}

// Defined here because the header only forward-declares the window classes. Members are destroyed
// in reverse order, so both windows go before the module whose lists they use.
PrintSubsystem::~PrintSubsystem() = default;

void PrintSubsystem::restoreFromTray() {
    m_host.desktop.restoreMainWindow();
}

bool PrintSubsystem::askReprint() {
    return Dialogs::askOkCancel(&m_host.mainWindow, QStringLiteral("打印出错!打开重复打印吗?"));
}

// Needs the startup factory to have run already: unlike the recent jobs window, this one is not
// made on demand.
void PrintSubsystem::showPrintErrorList() {
    (void)Stacking::execAbove(*Form4.get());
}

void PrintSubsystem::showRecentJobs() {
    if (!m_recentJobsWindow.get())
        m_recentJobsWindow.reset(new RecentJobsWindow(
            m_module.recentJobs(),
            [this](const QString& entry) { return m_module.printAgain(entry); },
            &m_host.mainWindow));
    Stacking::showAbove(*m_recentJobsWindow.get(), true);
    m_recentJobsWindow->activateWindow();
}

void PrintSubsystem::showNotice(const QString& key, const QString& text, bool update) {
    m_host.desktop.notify(key, text, update);
}

void PrintSubsystem::heldJobsChanged(int count) {
    m_host.desktop.setWaitingReceipts(count);
}

void PrintSubsystem::N15Click() {
    // An exception must not travel out of a slot into Qt's event loop, so a failed test page ends
    // here as a message box.
    try {
        m_module.printTestPage();
    } catch (const std::exception& e) {
        Dialogs::tell(&m_host.mainWindow, Dialogs::MessageIcon::Critical,
                      AppDefaults::kApplicationTitle, QString::fromUtf8(e.what()));
    }
}

void PrintSubsystem::N16Click() {
    const QString answer =
        Dialogs::askText(&m_host.mainWindow, QStringLiteral("输入"), QStringLiteral("IP:Port"))
            .value_or(QString());
    // A cancelled question was turned into an empty string above, so cancelling and entering
    // nothing both end here.
    if (answer.isEmpty())
        return;
    // A value in the optional is the error text; no value means that the test went through.
    if (const std::optional<QString> error = m_module.printPortTest(answer)) {
        Dialogs::tell(&m_host.mainWindow, Dialogs::MessageIcon::Critical,
                      AppDefaults::kApplicationTitle, *error);
        return;
    }
    // With PrinterStatus=1 the test says what the printer said of itself.
    if (const QString status = m_module.portTestStatus(); !status.isEmpty())
        Dialogs::tell(&m_host.mainWindow, Dialogs::MessageIcon::Information,
                      AppDefaults::kApplicationTitle, status);
}
