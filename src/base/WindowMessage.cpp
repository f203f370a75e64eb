/*
 * Passes numbered messages through Qt's event queue to one registered object, with a filter that
 * hands them to a handler on the way.
 */
#include "base/WindowMessage.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>

QEvent::Type WindowMessageEvent::eventType() {
    // registerEventType() reserves a new number at each call; the static keeps one for both sender
    // and filter.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

namespace {
QMutex targetMutex;
QPointer<QObject> target;
} // namespace

namespace WindowMessages {

void setMainWindow(QObject* window) {
    QMutexLocker lock(&targetMutex);
    target = window;
}

void post(int number, std::uint32_t wParam, std::uint32_t lParam) {
    QMutexLocker lock(&targetMutex);
    // postEvent() takes ownership of the event, so one is created only for a live target.
    if (target)
        QCoreApplication::postEvent(target, new WindowMessageEvent(number, wParam, lParam));
}

} // namespace WindowMessages

WindowMessageHook::WindowMessageHook(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler)) {}

bool WindowMessageHook::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == WindowMessageEvent::eventType())
        m_handler(*static_cast<WindowMessageEvent*>(event));
    return QObject::eventFilter(watched, event);
}
