/*
 * Keeps a list of callbacks per message number: add() creates the list on first use, while route()
 * only looks it up.
 */
#include "session/WindowMessageRouter.h"

#include "base/WindowMessage.h"

void WindowMessageRouter::add(int number, Reaction reaction) {
    m_reactions[number].append(std::move(reaction));
}

void WindowMessageRouter::route(const WindowMessageEvent& message) const {
    const auto found = m_reactions.constFind(message.number());
    if (found == m_reactions.cend())
        return;
    for (const Reaction& reaction : *found)
        reaction(message);
}
