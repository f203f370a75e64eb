#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <utility>

// WX_Info: the texts the reader has deciphered, by the name type + "-" + poll counter, until
// the routing of their frame has used them. The reader stores while the user-interface thread
// reads, lists and removes; every access takes the one lock for that access only. Names are
// compared without regard to letter case.
class WanXiangInfoTable final {
public:
    // Stores `text` under `name`, replacing an entry of that name; an empty text stores
    // nothing and removes the entry.
    void store(const QString& name, const QString& text);
    // The text under `name`, empty when there is none.
    [[nodiscard]] QString value(const QString& name) const;
    void remove(const QString& name);
    // Every entry as "name=text", in the order stored.
    [[nodiscard]] QStringList entries() const;

private:
    [[nodiscard]] qsizetype indexOf(const QString& name) const;

    mutable QMutex m_mutex;
    QList<std::pair<QString, QString>> m_entries;
};
