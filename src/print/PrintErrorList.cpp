#include "print/PrintErrorList.h"

#include "base/MyFunctions.h"

namespace {
const QString kSeparator = QStringLiteral("<c>");
const QString kNetworkKind = QStringLiteral("1");
} // namespace

QString PrintErrorList::makeEntry(const QString& address, const QString& script, int port,
                                  int width) {
    return kNetworkKind + kSeparator + address + kSeparator + script + kSeparator +
           QString::number(port) + kSeparator + QString::number(width);
}

void PrintErrorList::add(const QString& entry) {
    m_entries.append(entry);
    Q_EMIT entryAdded(count() - 1, entry);
}

void PrintErrorList::removeAt(int index) {
    if (index < 0 || index >= count())
        return;
    m_entries.removeAt(index);
    Q_EMIT entryRemoved(index);
}

PrintErrorList::ReprintResult PrintErrorList::reprint(int index, const PrintFn& print) {
    if (index < 0 || index >= count())
        return ReprintResult::NotNetwork;
    const QString entry = m_entries.at(index);
    if (GetFieldStr(entry, kSeparator, 1) != kNetworkKind)
        return ReprintResult::NotNetwork;
    const int port = Text::strToIntDef(GetFieldStr(entry, kSeparator, 4), kDefaultPort);
    const int width = Text::strToIntDef(GetFieldStr(entry, kSeparator, 5), kDefaultWidth);
    if (!print(GetFieldStr(entry, kSeparator, 2), GetFieldStr(entry, kSeparator, 3), port, width,
               kCanvasHeight))
        return ReprintResult::Failed;
    removeAt(index);
    return ReprintResult::Printed;
}
