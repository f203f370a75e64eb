#pragma once

#include <QHash>
#include <QList>

#include <functional>

class WindowMessageEvent;

// The reactions of the main window's message hook, registered by number by the modules that
// own them. A number may have several reactions; they run in the order registered.
class WindowMessageRouter final {
public:
    using Reaction = std::function<void(const WindowMessageEvent&)>;

    void add(int number, Reaction reaction);
    // Runs every reaction of the message's number; a number without one is left alone.
    void route(const WindowMessageEvent& message) const;

private:
    QHash<int, QList<Reaction>> m_reactions;
};
