#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// One failed network job: its entry text, when it failed (UTC), an id that tells two
// failures of the same job apart (a reprinted entry leaves the file by its id) and the main-log
// line that said why it failed (empty when not known, as for a job cut off by a kill).
struct PrintErrorRecord {
    QString entry;
    QDateTime failedAt;
    QString id;
    QString cause = {};

    // A record of `entry` failed at `failedAt`, with a fresh id.
    [[nodiscard]] static PrintErrorRecord make(const QString& entry, const QDateTime& failedAt);
    bool operator==(const PrintErrorRecord&) const = default;
};

// The fields of a network entry, with the defaults a reprint applies.
struct PrintJobFields {
    bool network = false; // kind "1"
    QString address;
    QString script;
    int port = 9100;
    int width = 800;
};

// The print-error list: one text per network job that failed, in the order added. An entry
// reads "1<c>" address "<c>" script "<c>" port "<c>" width; the same entry may stand several
// times. Windows follow it through the signals, so entries added while the list is shown
// appear at once; `changed` tells the owner to keep the file up to date.
class PrintErrorList final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrintErrorList)

public:
    // MyPrintImage(PrinterIP, Info, PrinterPort, ImageW, ImageH): true when the job was done.
    using PrintFn = std::function<bool(const QString& printerIp, const QString& info,
                                       int printerPort, int imageW, int imageH)>;

    enum class ReprintResult {
        Printed,    // the job went out; the entry was removed
        Failed,     // the job failed again; the entry stays
        NotNetwork, // not a network job (kind other than "1") or no such entry; left alone
        InFlight,   // its printer's queue is sending it (see setInFlight); left alone
    };

    static constexpr int kDefaultPort = 9100;
    static constexpr int kDefaultWidth = 800;
    static constexpr int kCanvasHeight = 10000;

    explicit PrintErrorList(QObject* parent = nullptr)
        : QObject(parent) {}

    // The entry of a failed network job; `port` and `width` are the values actually used.
    [[nodiscard]] static QString makeEntry(const QString& address, const QString& script, int port,
                                           int width);
    // The list's short row of `record`: when it failed (local time), the printer, the cause and
    // the first words the receipt prints; never the whole script, which may be 50 KB.
    [[nodiscard]] static QString rowText(const PrintErrorRecord& record);
    // The first texts the script `script` prints (its D_TEXT commands), at most `maxChars`.
    [[nodiscard]] static QString firstWords(const QString& script, int maxChars = 40);
    // "address:port" of an entry, looking only at its ends (a script may be 50 KB).
    [[nodiscard]] static QString printerOf(const QString& entry);
    // The entry is a network job's (kind "1").
    [[nodiscard]] static bool isNetwork(const QString& entry);
    // Splits an entry: field 2 the address, field 3 the script, field 4 the port (kDefaultPort
    // when not a number), field 5 the width (kDefaultWidth when not a number).
    [[nodiscard]] static PrintJobFields fieldsOf(const QString& entry);

    // Appends `entry` as the new last item, failed now.
    void add(const QString& entry);
    // Appends `record` as the new last item.
    void add(const PrintErrorRecord& record);
    // Appends the records kept from an earlier run, oldest first; one `changed`.
    void restore(const QList<PrintErrorRecord>& records);
    // Removes the item at `index`; an index out of range changes nothing.
    void removeAt(int index);
    // Removes the items for which `drop` holds; their number. One `changed` when any went.
    int removeIf(const std::function<bool(const PrintErrorRecord&)>& drop);
    // The operator's delete: removes the records whose ids are in `ids`, except those in
    // flight, which their printer is being sent. The number of those left in flight.
    int removeByHand(const QStringList& ids);

    // The record `id` is being sent by its printer's queue, off this thread: until that ends it
    // is neither printed again nor deleted by hand (its result decides whether it stays).
    void setInFlight(const QString& id, bool inFlight);
    [[nodiscard]] bool isInFlight(const QString& id) const { return m_inFlight.contains(id); }
    // How many of the records whose ids are in `ids` (all of them when `ids` is empty) are in
    // flight.
    [[nodiscard]] int inFlightAmong(const QStringList& ids) const;

    [[nodiscard]] QStringList entries() const;
    [[nodiscard]] const QList<PrintErrorRecord>& records() const { return m_records; }
    [[nodiscard]] int count() const { return static_cast<int>(m_records.size()); }

    // Prints the entry at `index` again through `print` (see fieldsOf), height kCanvasHeight.
    // Only kind "1" is printed, and not while it is in flight.
    [[nodiscard]] ReprintResult reprint(int index, const PrintFn& print);
    // Prints again, in the list's order (oldest first) and each once, the records whose ids are
    // in `ids` (all of them when `ids` is empty); the printed ones leave the list. One in flight
    // is left to its printer's queue. The number that failed.
    int reprintEach(const QStringList& ids, const PrintFn& print);

Q_SIGNALS:
    void entryAdded(int index, const QString& entry);
    void entryRemoved(int index);
    void changed();

private:
    void append(const PrintErrorRecord& record);

    QList<PrintErrorRecord> m_records;
    QSet<QString> m_inFlight; // ids
};
