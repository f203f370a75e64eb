#pragma once

#include "support/EventLoop.h"

#include "base/WindowMessage.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>

#include <functional>

// The window messages posted to the main window, as (number, first parameter) pairs; each
// one is also handed to `route` when given (a module's reactions).
class PostedMessages {
public:
    using Route = std::function<void(const WindowMessageEvent&)>;

    explicit PostedMessages(Route route = {})
        : m_route(std::move(route)) {
        QCoreApplication::instance()->installEventFilter(&m_hook);
        WindowMessages::setMainWindow(&m_window);
    }
    ~PostedMessages() {
        WindowMessages::setMainWindow(nullptr);
        QCoreApplication::instance()->removeEventFilter(&m_hook);
    }
    PostedMessages(const PostedMessages&) = delete;
    PostedMessages& operator=(const PostedMessages&) = delete;

    QList<int> numbers;
    QList<std::uint32_t> wParams;

private:
    QObject m_window;
    Route m_route;
    WindowMessageHook m_hook{[this](const WindowMessageEvent& e) {
        numbers.append(e.number());
        wParams.append(e.wParam());
        if (m_route)
            m_route(e);
    }};
};

// Runs the event loop until `done` holds; false after `timeoutMs` (a guard, not a measure).
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10'000) {
    return spinEventLoopUntil(done, timeoutMs);
}
