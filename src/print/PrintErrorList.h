#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The print-error list: one text per network job that failed, in the order added, kept for
// the life of the process. An entry reads "1<c>" address "<c>" script "<c>" port "<c>" width;
// the same entry may stand several times. Windows follow it through the signals, so entries
// added while the list is shown appear at once.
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
    };

    static constexpr int kDefaultPort = 9100;
    static constexpr int kDefaultWidth = 800;
    static constexpr int kCanvasHeight = 10000;

    explicit PrintErrorList(QObject* parent = nullptr)
        : QObject(parent) {}

    // The entry of a failed network job; `port` and `width` are the values actually used.
    [[nodiscard]] static QString makeEntry(const QString& address, const QString& script, int port,
                                           int width);

    // Appends `entry` as the new last item.
    void add(const QString& entry);
    // Removes the item at `index`; an index out of range changes nothing.
    void removeAt(int index);

    [[nodiscard]] QStringList entries() const { return m_entries; }
    [[nodiscard]] int count() const { return static_cast<int>(m_entries.size()); }

    // Prints the entry at `index` again through `print`: field 2 the address, field 3 the
    // script, field 4 the port (kDefaultPort when not a number), field 5 the width
    // (kDefaultWidth when not a number), height kCanvasHeight. Only kind "1" is printed.
    [[nodiscard]] ReprintResult reprint(int index, const PrintFn& print);

Q_SIGNALS:
    void entryAdded(int index, const QString& entry);
    void entryRemoved(int index);

private:
    QStringList m_entries;
};
