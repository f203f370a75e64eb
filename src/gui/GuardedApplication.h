#pragma once

#include <QApplication>
#include <QString>

#include <functional>

// The application object of the agent. An exception that escapes an event handler (a timer, a
// queued call, a window's event) would end the process; it is caught where the event was
// delivered, reported as one line naming what failed, and the event loop goes on.
class GuardedApplication final : public QApplication {
    Q_OBJECT

public:
    using Reporter = std::function<void(const QString& line)>;

    GuardedApplication(int& argc, char** argv);

    // Where the lines go (the main log, once there is one); until set, stderr.
    void setReporter(Reporter reporter) { m_reporter = std::move(reporter); }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void report(const QObject* receiver, const QEvent* event, const QString& what);

    Reporter m_reporter;
};
