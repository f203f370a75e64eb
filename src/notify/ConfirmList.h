#pragma once

#include "notify/PushEntry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The confirm popup (TForm7) without its widgets: the pending notices, each with its text and
// its PushEntry, the one button caption of the window, whether the window shows and whether a
// push is under way. Items are named by an identifier that stays fixed while others come and go.
class ConfirmList final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfirmList)

public:
    struct Item {
        quint64 id = 0;
        QString text; // field 8, kept whole as received
        PushEntry entry;
    };

    static inline const QString kDefaultCaption = QStringLiteral("确认");

    using QObject::QObject;

    // Adds a last item; a non-empty ButtonCaption becomes the window's caption.
    quint64 add(const QString& text, const PushEntry& entry);
    void remove(quint64 id);
    [[nodiscard]] std::optional<Item> item(quint64 id) const;
    [[nodiscard]] const QList<Item>& items() const { return m_items; }
    [[nodiscard]] bool isEmpty() const { return m_items.isEmpty(); }

    [[nodiscard]] const QString& caption() const { return m_caption; }

    void setShowing(bool showing);
    [[nodiscard]] bool isShowing() const { return m_showing; }
    void setPushing(bool pushing);
    [[nodiscard]] bool isPushing() const { return m_pushing; }

Q_SIGNALS:
    void itemAdded(const ConfirmList::Item& item);
    void itemRemoved(quint64 id);
    void captionChanged(const QString& caption);
    void showingChanged(bool showing);
    void pushingChanged(bool pushing);

private:
    QList<Item> m_items;
    quint64 m_nextId = 1;
    QString m_caption = kDefaultCaption;
    bool m_showing = false;
    bool m_pushing = false;
};
