#pragma once

#include <QElapsedTimer>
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
    // How long a notice's balloon stays.
    static constexpr int kNoticeMs = 10'000;
    // A balloon from the tray icon (where the desktop has one), the notice `key`. With `update`
    // the notice `key` takes the new text while its balloon is still shown, for the rest of its
    // time; once it has gone, or another took its place, nothing is shown again.
    void notify(const QString& key, const QString& text, bool update);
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
    QString m_noticeKey;         // the notice of the balloon shown last; empty: not a notice's
    QElapsedTimer m_noticeShown; // since that balloon came
};
