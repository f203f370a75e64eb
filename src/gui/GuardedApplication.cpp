/*
 * Overrides the call through which Qt delivers events, so that one try block covers the handlers
 * below it. notify passes what it catches to report, which builds one line and hands it to
 * m_reporter, or to stderr while none is set.
 */
#include "gui/GuardedApplication.h"

#include <QEvent>

#include <cstdio>
#include <exception>

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report(receiver, event, QString::fromUtf8(e.what()));
    } catch (...) {
        report(receiver, event, QStringLiteral("未知的异常"));
    }
    // An event whose handler threw counts as not handled.
    return false;
}

void GuardedApplication::report(const QObject* receiver, const QEvent* event, const QString& what) {
    // The object name is preferred; an unnamed receiver goes by its class, so one could read
    // "QTimer (事件 1)".
    const QString target = receiver == nullptr ? QStringLiteral("?")
                           : receiver->objectName().isEmpty()
                               ? QString::fromLatin1(receiver->metaObject()->className())
                               : receiver->objectName();
    const QString line = QStringLiteral("处理事件出错 : %1 (事件 %2) : %3")
                             .arg(target)
                             .arg(static_cast<int>(event->type()))
                             .arg(what);
    if (m_reporter)
        m_reporter(line);
    else
        std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}
