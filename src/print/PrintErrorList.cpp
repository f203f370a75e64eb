#include "print/PrintErrorList.h"

#include "base/MyFunctions.h"

#include <QUuid>

namespace {
const QString kSeparator = QStringLiteral("<c>");
const QString kNetworkKind = QStringLiteral("1");
} // namespace

PrintErrorRecord PrintErrorRecord::make(const QString& entry, const QDateTime& failedAt) {
    return {entry, failedAt.toUTC(), QUuid::createUuid().toString(QUuid::WithoutBraces)};
}

QString PrintErrorList::makeEntry(const QString& address, const QString& script, int port,
                                  int width) {
    return kNetworkKind + kSeparator + address + kSeparator + script + kSeparator +
           QString::number(port) + kSeparator + QString::number(width);
}

PrintJobFields PrintErrorList::fieldsOf(const QString& entry) {
    PrintJobFields fields;
    fields.network = GetFieldStr(entry, kSeparator, 1) == kNetworkKind;
    fields.address = GetFieldStr(entry, kSeparator, 2);
    fields.script = GetFieldStr(entry, kSeparator, 3);
    fields.port = Text::strToIntDef(GetFieldStr(entry, kSeparator, 4), kDefaultPort);
    fields.width = Text::strToIntDef(GetFieldStr(entry, kSeparator, 5), kDefaultWidth);
    return fields;
}

void PrintErrorList::add(const QString& entry) {
    add(PrintErrorRecord::make(entry, QDateTime::currentDateTimeUtc()));
}

void PrintErrorList::add(const PrintErrorRecord& record) {
    append(record);
    Q_EMIT changed();
}

void PrintErrorList::restore(const QList<PrintErrorRecord>& records) {
    for (const PrintErrorRecord& record : records)
        append(record);
    if (!records.isEmpty())
        Q_EMIT changed();
}

void PrintErrorList::append(const PrintErrorRecord& record) {
    m_records.append(record);
    Q_EMIT entryAdded(count() - 1, record.entry);
}

void PrintErrorList::removeAt(int index) {
    if (index < 0 || index >= count())
        return;
    m_records.removeAt(index);
    Q_EMIT entryRemoved(index);
    Q_EMIT changed();
}

int PrintErrorList::removeIf(const std::function<bool(const PrintErrorRecord&)>& drop) {
    int removed = 0;
    for (int i = count() - 1; i >= 0; --i) {
        if (!drop(m_records.at(i)))
            continue;
        m_records.removeAt(i);
        ++removed;
        Q_EMIT entryRemoved(i);
    }
    if (removed > 0)
        Q_EMIT changed();
    return removed;
}

QStringList PrintErrorList::entries() const {
    QStringList texts;
    texts.reserve(m_records.size());
    for (const PrintErrorRecord& record : m_records)
        texts.append(record.entry);
    return texts;
}

PrintErrorList::ReprintResult PrintErrorList::reprint(int index, const PrintFn& print) {
    if (index < 0 || index >= count())
        return ReprintResult::NotNetwork;
    const PrintJobFields job = fieldsOf(m_records.at(index).entry);
    if (!job.network)
        return ReprintResult::NotNetwork;
    if (!print(job.address, job.script, job.port, job.width, kCanvasHeight))
        return ReprintResult::Failed;
    removeAt(index);
    return ReprintResult::Printed;
}
