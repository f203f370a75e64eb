#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// An X display of a test's own, with a window manager: Xvfb on a display number that the server
// itself found free (-displayfd) and openbox on it, both ended with the object. The programs
// started with environment() show their windows there (they wait for the window manager
// themselves, on its properties).
class ManagedDisplay final {
public:
    // `home` is a folder of the test's own, openbox's home and configuration.
    explicit ManagedDisplay(const QString& home);
    ~ManagedDisplay();
    ManagedDisplay(const ManagedDisplay&) = delete;
    ManagedDisplay& operator=(const ManagedDisplay&) = delete;

    // ":N", or empty when the server did not start; error() says why either did not.
    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] const QString& error() const { return m_error; }
    // The test's environment with DISPLAY and the X platform set, and home in the test's folder.
    [[nodiscard]] QProcessEnvironment environment() const;

private:
    void startWindowManager();

    QString m_home;
    QString m_name;
    QString m_error;
    QProcess m_server;
    QProcess m_windowManager;
};
