/*
 * Keeps the pending notices in the order they were added, together with the window's caption and
 * its two flags. Each change is stored first and signalled after, so a slot that reads the list
 * back sees the new state.
 */
#include "notify/ConfirmList.h"

quint64 ConfirmList::add(const QString& text, const PushEntry& entry) {
    // Ids count up from 1 and are not reused, so an id held across a removal finds nothing rather
    // than another notice.
    const Item item{m_nextId++, text, entry};
    m_items.append(item);
    Q_EMIT itemAdded(item);
    if (!entry.ButtonCaption.isEmpty()) {
        m_caption = PushEntry::text(entry.ButtonCaption);
        Q_EMIT captionChanged(m_caption);
    }
    return item.id;
}

void ConfirmList::remove(quint64 id) {
    // An unknown id leaves the list as it is and emits nothing.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].id == id) {
            m_items.removeAt(i);
            Q_EMIT itemRemoved(id);
            return;
        }
    }
}

std::optional<ConfirmList::Item> ConfirmList::item(quint64 id) const {
    for (const Item& item : m_items)
        if (item.id == id)
            return item;
    return std::nullopt;
}

void ConfirmList::setShowing(bool showing) {
    // Setting the same value again emits no signal.
    if (m_showing == showing)
        return;
    m_showing = showing;
    Q_EMIT showingChanged(showing);
}

void ConfirmList::setPushing(bool pushing) {
    if (m_pushing == pushing)
        return;
    m_pushing = pushing;
    Q_EMIT pushingChanged(pushing);
}
