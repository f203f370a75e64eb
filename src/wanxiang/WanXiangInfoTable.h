#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <utility>

// WX_Info: the texts the reader has deciphered, by the name type + "-" + poll counter, until
// the routing of their frame has used them. The reader stores while the user-interface thread
// reads, lists and removes; every access takes the one lock for that access only. Names are
// compared without regard to letter case. What waits is bounded: beyond `maxEntries` entries or
// `maxChars` characters of text the oldest entries are dropped.
class WanXiangInfoTable final {
public:
    static constexpr qsizetype kMaxEntries = 256;
    static constexpr qsizetype kMaxChars = 8 * 1024 * 1024;

    explicit WanXiangInfoTable(qsizetype maxEntries = kMaxEntries, qsizetype maxChars = kMaxChars)
        : m_maxEntries(maxEntries)
        , m_maxChars(maxChars) {}

    // Stores `text` under `name`, replacing an entry of that name; an empty text stores
    // nothing and removes the entry. The number of oldest entries dropped to make room.
    int store(const QString& name, const QString& text);
    // The text under `name`, empty when there is none.
    [[nodiscard]] QString value(const QString& name) const;
    void remove(const QString& name);
    // Every entry as "name=text", in the order stored.
    [[nodiscard]] QStringList entries() const;
    // The entries as a line shows them: at most `maxEntries`, each cut to `maxChars`, and a
    // last line saying how many more there are.
    [[nodiscard]] QStringList shownEntries(qsizetype maxEntries, qsizetype maxChars) const;

private:
    [[nodiscard]] qsizetype indexOf(const QString& name) const;
    void removeAt(qsizetype index);

    const qsizetype m_maxEntries;
    const qsizetype m_maxChars;
    mutable QMutex m_mutex;
    QList<std::pair<QString, QString>> m_entries;
    qsizetype m_chars = 0;
};
