#pragma once

#include <QObject>
#include <QString>

class QSystemTrayIcon;
class QWidget;

// The one place that talks to the desktop's notification area: the tray icon of the main
// window, hiding the window into it and bringing it back with a double click.
class DesktopIntegration final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopIntegration)

public:
    // `mainWindow` must outlive this object.
    explicit DesktopIntegration(QWidget& mainWindow, QObject* parent = nullptr);
    ~DesktopIntegration() override;

    // Hides the main window and shows the tray icon with a balloon; where the desktop has no
    // notification area the window is minimised as usual (trayUnavailable() is emitted once).
    void minimizeToTray();
    // Hides the tray icon and shows the main window normally, in front.
    void restoreMainWindow();
    // The tray icon goes away (at the confirmed close).
    void hideTray();
    // A balloon from the tray icon (where the desktop has one).
    void notify(const QString& text);
    // The tray icon's tooltip names the receipts waiting for their printers (none: just the
    // program's name).
    void setWaitingReceipts(int count);
    [[nodiscard]] QString toolTip() const;

Q_SIGNALS:
    void trayUnavailable();

private:
    QWidget& m_mainWindow;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    bool m_noTrayReported = false;
};
