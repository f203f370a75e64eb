/*
 * Checks how a failed print job is packed into one string, unpacked for a reprint and shown as a
 * list row. makeEntry joins the fields with "<c>", and reprint splits them again and hands them to
 * a print function supplied by the caller. Here that function is a fake, so nothing reaches a
 * printer and the tests can compare the exact arguments. The function's answer decides whether the
 * entry leaves the list, which the tests follow through the entries and the added and removed
 * signals.
 */
#include "print/PrintErrorList.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct PrintCall {
    QString printerIp;
    QString info;
    int port = 0;
    int width = 0;
    int height = 0;
    // Lets a whole optional call be compared at once, so "not called" and "called with these
    // values" need one check.
    bool operator==(const PrintCall&) const = default;
};

// Records the one MyPrintImage call and answers `result`.
struct FakePrint {
    bool result = true;
    // Stays empty until the function runs, which is how a test proves that nothing was printed. A
    // second call overwrites the first.
    std::optional<PrintCall> call;
    // The returned function captures this object by pointer, so the FakePrint must outlive it.
    PrintErrorList::PrintFn fn() {
        return [this](const QString& ip, const QString& info, int port, int width, int height) {
            call = PrintCall{ip, info, port, width, height};
            return result;
        };
    }
};

} // namespace

TEST(PrintErrorListTest, EntryHoldsKindAddressScriptPortAndWidth) {
    EXPECT_EQ(PrintErrorList::makeEntry(QStringLiteral("A"), QStringLiteral("S"), 9100, 576),
              QStringLiteral("1<c>A<c>S<c>9100<c>576"));
    // Commas, bars, dollar signs and line breaks in a script pass through unescaped, since only
    // "<c>" separates fields.
    EXPECT_EQ(PrintErrorList::makeEntry(
                  QStringLiteral("192.168.1.50"),
                  QStringLiteral("D_TEXT,0,0,x|0,12,30$\r\nD_HX,0,9|-1,2,-1$"), 9100, 800),
              QStringLiteral(
                  "1<c>192.168.1.50<c>D_TEXT,0,0,x|0,12,30$\r\nD_HX,0,9|-1,2,-1$<c>9100<c>800"));
}

TEST(PrintErrorListTest, ReprintSplitsTheEntryAndAppliesTheDefaults) {
    struct Case {
        QString entry;
        std::optional<PrintCall> expected;
    };
    // A port or width that is missing or not a number falls back to 9100 or 800, each on its own:
    // "9100<c>abc" keeps its port and gets width 800. The height is 10000 in every call. The kind
    // must be exactly "1", so " 1" with a leading space is refused like "3".
    const Case cases[] = {
        {QStringLiteral("1<c>A<c>S<c>9101<c>576"),
         PrintCall{QStringLiteral("A"), QStringLiteral("S"), 9101, 576, 10000}},
        {QStringLiteral("1<c>A<c>S<c>9100<c>abc"),
         PrintCall{QStringLiteral("A"), QStringLiteral("S"), 9100, 800, 10000}},
        {QStringLiteral("1<c>A<c>S<c>x<c>"),
         PrintCall{QStringLiteral("A"), QStringLiteral("S"), 9100, 800, 10000}},
        {QStringLiteral("1<c>A<c>S"),
         PrintCall{QStringLiteral("A"), QStringLiteral("S"), 9100, 800, 10000}},
        {QStringLiteral("3<c>A<c>S<c>9100<c>576"), std::nullopt},
        {QStringLiteral(" 1<c>A<c>S<c>9100<c>576"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        PrintErrorList list;
        list.add(c.entry);
        FakePrint print;
        const auto result = list.reprint(0, print.fn());
        EXPECT_EQ(print.call, c.expected);
        EXPECT_EQ(result, c.expected ? PrintErrorList::ReprintResult::Printed
                                     : PrintErrorList::ReprintResult::NotNetwork);
        // A refused entry stays in the list, just as a failed one does.
        EXPECT_EQ(list.count(), c.expected ? 0 : 1);
    }
}

TEST(PrintErrorListTest, SuccessRemovesTheEntryFailureKeepsIt) {
    PrintErrorList list;
    QList<std::pair<int, QString>> added;
    QList<int> removed;
    QObject::connect(&list, &PrintErrorList::entryAdded, [&](int index, const QString& entry) {
        added.append({index, entry});
    });
    QObject::connect(&list, &PrintErrorList::entryRemoved,
                     [&](int index) { removed.append(index); });
    const QString first =
        PrintErrorList::makeEntry(QStringLiteral("A"), QStringLiteral("S1"), 9100, 576);
    const QString second =
        PrintErrorList::makeEntry(QStringLiteral("B"), QStringLiteral("S2"), 9100, 576);
    list.add(first);
    list.add(second);
    list.add(first); // the same job may fail twice
    ASSERT_EQ(added.count(), 3);
    EXPECT_EQ(added.at(2), std::make_pair(2, first));

    FakePrint failing;
    failing.result = false;
    EXPECT_EQ(list.reprint(1, failing.fn()), PrintErrorList::ReprintResult::Failed);
    EXPECT_EQ(list.entries(), (QStringList{first, second, first}));
    EXPECT_EQ(removed.count(), 0);

    FakePrint working;
    // Removal goes by position, so both copies of the first job remain.
    EXPECT_EQ(list.reprint(1, working.fn()), PrintErrorList::ReprintResult::Printed);
    EXPECT_EQ(list.entries(), (QStringList{first, first}));
    EXPECT_EQ(removed, QList<int>{1});

    // An index outside the list gives the same answer as an entry of another kind and removes
    // nothing.
    EXPECT_EQ(list.reprint(5, working.fn()), PrintErrorList::ReprintResult::NotNetwork);
    EXPECT_EQ(list.reprint(-1, working.fn()), PrintErrorList::ReprintResult::NotNetwork);
    EXPECT_EQ(list.count(), 2);
}

// A row of the list window: when it failed, the printer, the cause without the printer's name
// again, and the first words the receipt prints; never the script itself.
TEST(PrintErrorListTest, ARowIsShortWhateverTheScript) {
    // Built in local time and then converted to UTC, so the expected 15:04:41 holds in any time
    // zone only if the row converts back.
    const QDateTime failedAt = QDateTime(QDate(2026, 12, 21), QTime(15, 4, 41)).toUTC();
    // Only the two D_TEXT texts may appear in the row, joined by a space. The repeated command
    // adds 54,000 characters that must not show.
    const QString longScript =
        QStringLiteral("SET_Y,-1|10,-1,-1$D_TEXT,20,0,欢迎光临 No.0001|-1,12,40$"
                       "D_HX,0,576|-1,2,4$D_TEXT,10,0,3号桌 两位|-1,12,40$") +
        QStringLiteral("D_HX,0,576|-1,2,4$").repeated(3000);
    // An empty cause leaves no gap in the row, and a cause without the address prefix is shown
    // whole. A text of 100 characters is cut to 40 plus an ellipsis.
    const struct {
        const char* name;
        QString script;
        QString cause;
        QString row;
    } cases[] = {
        {"texts", longScript, QStringLiteral("192.168.1.50:9100: 打印机缺纸"),
         QStringLiteral(
             "12-21 15:04:41  192.168.1.50:9100  打印机缺纸  欢迎光临 No.0001 3号桌 两位")},
        {"no cause", QStringLiteral("D_TEXT,0,0,x|0,12,30$"), QString(),
         QStringLiteral("12-21 15:04:41  192.168.1.50:9100  x")},
        {"other cause", QStringLiteral("D_HX,0,9|-1,2,-1$"), QStringLiteral("Connection refused"),
         QStringLiteral("12-21 15:04:41  192.168.1.50:9100  Connection refused")},
        {"long text", QStringLiteral("D_TEXT,0,0,%1|0,12,30$").arg(QString(100, u'票')), QString(),
         QStringLiteral("12-21 15:04:41  192.168.1.50:9100  ") + QString(40, u'票') + u'…'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintErrorRecord record = PrintErrorRecord::make(
            PrintErrorList::makeEntry(QStringLiteral("192.168.1.50"), c.script, 9100, 576),
            failedAt);
        record.cause = c.cause;
        EXPECT_EQ(PrintErrorList::rowText(record), c.row);
    }
}
