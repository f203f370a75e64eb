#include "wanxiang/WanXiangInfoTable.h"

qsizetype WanXiangInfoTable::indexOf(const QString& name) const {
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void WanXiangInfoTable::store(const QString& name, const QString& text) {
    QMutexLocker lock(&m_mutex);
    const qsizetype index = indexOf(name);
    if (text.isEmpty()) {
        if (index >= 0)
            m_entries.removeAt(index);
    } else if (index >= 0) {
        m_entries[index].second = text;
    } else {
        m_entries.append({name, text});
    }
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
        m_entries.removeAt(index);
}

QStringList WanXiangInfoTable::entries() const {
    QMutexLocker lock(&m_mutex);
    QStringList lines;
    for (const auto& [name, text] : m_entries)
        lines.append(name + u'=' + text);
    return lines;
}
