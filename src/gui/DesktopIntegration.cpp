/*
 * Moves the main window between the desktop and a tray icon and shows balloons from that icon.
 * minimizeToTray and restoreMainWindow are the two directions; a double click on the icon takes
 * the second. m_noticeKey and m_noticeShown remember which notice came last and when, so that
 * notify can tell whether an update still has a balloon to change.
 */
#include "gui/DesktopIntegration.h"

#include <QSystemTrayIcon>
#include <QWidget>

DesktopIntegration::DesktopIntegration(QWidget& mainWindow, QObject* parent)
    : QObject(parent)
    , m_mainWindow(mainWindow) {
    // The icon is read from the window once, here; a later change of the window's icon does not
    // reach the tray.
    TrayIcon1 = new QSystemTrayIcon(mainWindow.windowIcon(), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("TORVEK-Print"));
    connect(TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    restoreMainWindow();
            });
}

DesktopIntegration::~DesktopIntegration() = default;

void DesktopIntegration::minimizeToTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a notification area a hidden window could not be brought back.
        if (!m_noTrayReported) {
            m_noTrayReported = true;
            Q_EMIT trayUnavailable();
        }
        if (!m_mainWindow.isMinimized())
            m_mainWindow.showMinimized();
        return;
    }
    m_mainWindow.hide();
    m_mainWindow.setWindowState(m_mainWindow.windowState() | Qt::WindowMinimized);
    TrayIcon1->show();
    m_noticeKey.clear(); // this balloon takes a notice's place
    TrayIcon1->showMessage(m_mainWindow.windowTitle(), QStringLiteral("TORVEK-Print"));
}

void DesktopIntegration::restoreMainWindow() {
    TrayIcon1->hide();
    // The balloon goes with its icon, so its key is forgotten and a later update finds no notice
    // to change.
    m_noticeKey.clear();
    m_mainWindow.setWindowState(m_mainWindow.windowState() & ~Qt::WindowMinimized);
    m_mainWindow.showNormal();
    m_mainWindow.raise();
    m_mainWindow.activateWindow();
}

void DesktopIntegration::hideTray() {
    TrayIcon1->hide();
}

void DesktopIntegration::notify(const QString& key, const QString& text, bool update) {
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !TrayIcon1->isVisible())
        return;
    qint64 showMs = kNoticeMs;
    // An update 4 seconds after its notice is shown for the remaining 10000 - 4000 = 6000 ms; from
    // 10 seconds on it is dropped. The clock is not restarted, so repeated updates do not prolong
    // a notice.
    if (update) {
        if (key != m_noticeKey || !m_noticeShown.isValid() || m_noticeShown.elapsed() >= kNoticeMs)
            return;
        showMs = kNoticeMs - m_noticeShown.elapsed();
    } else {
        m_noticeKey = key;
        m_noticeShown.start();
    }
    // A balloon shown again replaces the one on screen.
    TrayIcon1->showMessage(m_mainWindow.windowTitle(), text, QSystemTrayIcon::Information,
                           static_cast<int>(showMs));
}

void DesktopIntegration::setWaitingReceipts(int count) {
    // The whole text is set anew on each call, so a count of 0 takes the waiting line away again.
    TrayIcon1->setToolTip(count > 0
                              ? QStringLiteral("TORVEK-Print\n%1 张小票等待打印机恢复").arg(count)
                              : QStringLiteral("TORVEK-Print"));
}

QString DesktopIntegration::toolTip() const {
    return TrayIcon1->toolTip();
}
