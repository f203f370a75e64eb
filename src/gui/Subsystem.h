#pragma once

#include <QPointer>

class DesktopIntegration;
class QAction;
class QMainWindow;
class StartupWindows;

// What the composition root gives each subsystem's windows: the main window (the parent of
// every window and the owner of the menu), the desktop integration and the start-up order.
struct WindowHost {
    QMainWindow& mainWindow;
    DesktopIntegration& desktop;
    StartupWindows& windows;

    // The main window's menu item of that object name ("N13", "CheckBox1" ...); it must exist.
    [[nodiscard]] QAction& menuItem(const char* objectName) const;
};

// A subsystem as the composition root holds it: its module, the adapter that implements the
// module's interface, and its windows. Destroying it deletes its windows first.
class Subsystem {
public:
    Subsystem() = default;
    Subsystem(const Subsystem&) = delete;
    Subsystem& operator=(const Subsystem&) = delete;
    virtual ~Subsystem() = default;
};

// A window that its subsystem owns although Qt parents it to the main window: deleting the
// owner deletes the window, so no window outlives the state it shows.
template <class Window> class OwnedWindow final {
public:
    OwnedWindow() = default;
    OwnedWindow(const OwnedWindow&) = delete;
    OwnedWindow& operator=(const OwnedWindow&) = delete;
    ~OwnedWindow() { delete m_window.data(); }

    void reset(Window* window) {
        delete m_window.data();
        m_window = window;
    }
    [[nodiscard]] Window* get() const { return m_window.data(); }
    Window* operator->() const { return m_window.data(); }

private:
    QPointer<Window> m_window;
};
