/*
 * Keeps named texts in one list, oldest first, with a running total of their characters beside it.
 * The public methods lock the mutex and then work through indexOf() and removeAt(), which expect
 * it to be held. The mutex is not recursive, so a public method that called another would block
 * itself.
 */
#include "wanxiang/WanXiangInfoTable.h"

#include "wanxiang/DropOldest.h"
#include "wanxiang/WanXiangFrame.h"

qsizetype WanXiangInfoTable::indexOf(const QString& name) const {
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// m_chars must equal the summed text sizes, names not counted, so the size is subtracted while the
// entry still exists.
void WanXiangInfoTable::removeAt(qsizetype index) {
    m_chars -= m_entries.at(index).second.size();
    m_entries.removeAt(index);
}

int WanXiangInfoTable::store(const QString& name, const QString& text) {
    QMutexLocker lock(&m_mutex);
    const qsizetype index = indexOf(name);
    // A replaced entry is appended anew and so becomes the youngest, last in line for dropping.
    if (index >= 0)
        removeAt(index);
    if (text.isEmpty())
        return 0;
    m_entries.append({name, text});
    m_chars += text.size();
    return dropOldestBeyond(m_entries, m_chars, m_maxEntries, m_maxChars,
                            [](const auto& entry) { return entry.second.size(); });
}

QString WanXiangInfoTable::value(const QString& name) const {
    QMutexLocker lock(&m_mutex);
    const qsizetype index = indexOf(name);
    return index >= 0 ? m_entries.at(index).second : QString();
}

void WanXiangInfoTable::remove(const QString& name) {
    QMutexLocker lock(&m_mutex);
    const qsizetype index = indexOf(name);
    if (index >= 0)
        removeAt(index);
}

QStringList WanXiangInfoTable::entries() const {
    QMutexLocker lock(&m_mutex);
    QStringList lines;
    for (const auto& [name, text] : m_entries)
        lines.append(name + u'=' + text);
    return lines;
}

QStringList WanXiangInfoTable::shownEntries(qsizetype maxEntries, qsizetype maxChars) const {
    QMutexLocker lock(&m_mutex);
    QStringList lines;
    for (qsizetype i = 0; i < m_entries.size() && i < maxEntries; ++i) {
        const auto& [name, text] = m_entries.at(i);
        // The cut applies to name and text together, so a long name leaves less room for the text.
        lines.append(WanXiang::shownText(name + u'=' + text, maxChars));
    }
    if (m_entries.size() > maxEntries)
        lines.append(QStringLiteral("…（另有 %1 条未列出）").arg(m_entries.size() - maxEntries));
    return lines;
}
