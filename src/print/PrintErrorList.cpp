/*
 * Builds, reads and shortens the text entries of failed network print jobs and keeps the list of
 * their records. The static functions work on an entry's text alone, while the rest changes the
 * record list and tells its listeners by signals. An addition or removal first changes the list,
 * then announces the row, and `changed` follows once the whole operation is done. Records are
 * found by id wherever other calls may shift the rows, and a set of ids in flight holds back
 * reprints and deletions by hand.
 */
#include "print/PrintErrorList.h"

#include "base/MyFunctions.h"

#include <QUuid>

#include <algorithm>

namespace {
const QString kSeparator = QStringLiteral("<c>");
const QString kNetworkKind = QStringLiteral("1");
} // namespace

// The time is turned to UTC here, and each call draws a new id, so the same entry failing twice
// gives two records that can be removed separately.
PrintErrorRecord PrintErrorRecord::make(const QString& entry, const QDateTime& failedAt) {
    return {entry, failedAt.toUTC(), QUuid::createUuid().toString(QUuid::WithoutBraces)};
}

QString PrintErrorList::makeEntry(const QString& address, const QString& script, int port,
                                  int width) {
    return kNetworkKind + kSeparator + address + kSeparator + script + kSeparator +
           QString::number(port) + kSeparator + QString::number(width);
}

// Walks the `$` parts of the script, then the `;` commands before each part's first `|`, and
// collects field 4 of the D_TEXT ones.
QString PrintErrorList::firstWords(const QString& script, int maxChars) {
    // Only the script's beginning is looked at: a row must not cost the whole script.
    const QString start = script.left(4 * maxChars + 400);
    QStringList words;
    qsizetype length = 0;
    for (const QString& line : start.split(u'$')) {
        const QString commands = GetFieldStr(line, QStringLiteral("|"), 1);
        for (const QString& command : commands.split(u';')) {
            if (GetFieldStr(command, QStringLiteral(","), 1) != QStringLiteral("D_TEXT"))
                continue;
            // simplified() also turns line breaks into single spaces, which keeps the row on one
            // line.
            const QString text = GetFieldStr(command, QStringLiteral(","), 4).simplified();
            if (text.isEmpty())
                continue;
            words << text;
            // The extra 1 is the space that joins the words: texts of 5 and 7 characters count as
            // 14.
            length += text.size() + 1;
        }
        // Tested only after a whole `$` part, so the words may run past maxChars; the cut comes
        // below.
        if (length > maxChars)
            break;
    }
    const QString joined = words.join(u' ');
    return joined.size() > maxChars ? joined.left(maxChars) + QStringLiteral("…") : joined;
}

QString PrintErrorList::printerOf(const QString& entry) {
    const QString address = GetFieldStr(entry.left(400), kSeparator, 2);
    // Port and width stand at the entry's end, after the script.
    const qsizetype portAt = entry.lastIndexOf(kSeparator, entry.lastIndexOf(kSeparator) - 1);
    const QString port =
        portAt < 0 ? QString() : GetFieldStr(entry.mid(portAt + kSeparator.size()), kSeparator, 1);
    return port.isEmpty() ? address : address + u':' + port;
}

bool PrintErrorList::isNetwork(const QString& entry) {
    // The separator is part of the test, so an entry of kind "12" does not pass for kind "1".
    return entry.startsWith(kNetworkKind + kSeparator);
}

QString PrintErrorList::rowText(const PrintErrorRecord& record) {
    const QString address = GetFieldStr(record.entry.left(400), kSeparator, 2);
    // The script starts after the kind, the address and two separators: for an address of 12
    // characters at 1 + 3 + 12 + 3 = 19.
    const qsizetype scriptAt =
        kNetworkKind.size() + kSeparator.size() + address.size() + kSeparator.size();
    const QString words = firstWords(record.entry.mid(scriptAt, 800));
    const QString printer = printerOf(record.entry);
    QStringList parts{record.failedAt.toLocalTime().toString(QStringLiteral("MM-dd HH:mm:ss")),
                      printer};
    // The cause's line names the printer too ("192.168.1.50:9100: 打印机缺纸").
    QString cause = record.cause.left(120);
    // The 2 removed beyond the printer's name are the colon and the space.
    if (cause.startsWith(printer + QStringLiteral(": ")))
        cause.remove(0, printer.size() + 2);
    if (!cause.isEmpty())
        parts << cause;
    if (!words.isEmpty())
        parts << words;
    return parts.join(QStringLiteral("  "));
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

// Leaves `changed` to the callers, so that restore() can send it once for many records.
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

// Walks from the last row to the first, so a removal never shifts a row still to be visited.
// Dropping rows 1 and 3 announces 3, then 1, each correct at that moment.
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

// The count is taken inside the predicate, which relies on removeIf() asking once per record. An
// empty `ids` removes nothing here.
int PrintErrorList::removeByHand(const QStringList& ids) {
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    int inFlight = 0;
    removeIf([&](const PrintErrorRecord& record) {
        if (!wanted.contains(record.id))
            return false;
        if (isInFlight(record.id)) {
            ++inFlight;
            return false;
        }
        return true;
    });
    return inFlight;
}

// The id stays in the set until this is called with false; removing the record does not clear it.
void PrintErrorList::setInFlight(const QString& id, bool inFlight) {
    if (inFlight)
        m_inFlight.insert(id);
    else
        m_inFlight.remove(id);
}

int PrintErrorList::inFlightAmong(const QStringList& ids) const {
    return static_cast<int>(std::count_if(m_records.cbegin(), m_records.cend(), [&](const auto& r) {
        return isInFlight(r.id) && (ids.isEmpty() || ids.contains(r.id));
    }));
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
    if (isInFlight(m_records.at(index).id))
        return ReprintResult::InFlight;
    // A failed print leaves the record where it was, with its old time and cause, and sends no
    // signal.
    if (!print(job.address, job.script, job.port, job.width, kCanvasHeight))
        return ReprintResult::Failed;
    removeAt(index);
    return ReprintResult::Printed;
}

int PrintErrorList::reprintEach(const QStringList& ids, const PrintFn& print) {
    // The ids are copied first because each printed record leaves the list and shifts the rows
    // after it; the row is looked up again before each print.
    QStringList queue;
    for (const PrintErrorRecord& record : m_records)
        if (ids.isEmpty() || ids.contains(record.id))
            queue << record.id;
    int failed = 0;
    for (const QString& id : queue) {
        const auto found = std::find_if(m_records.cbegin(), m_records.cend(),
                                        [&id](const PrintErrorRecord& r) { return r.id == id; });
        // Gone meanwhile (printed by the queue of its printer): not printed again.
        if (found == m_records.cend())
            continue;
        if (reprint(static_cast<int>(found - m_records.cbegin()), print) == ReprintResult::Failed)
            ++failed;
    }
    return failed;
}
