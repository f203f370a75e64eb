#include "print/PrintErrorFile.h"
#include "print/PrintErrorStore.h"
#include "support/ConfinedThread.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QDateTime kNow(QDate(2026, 12, 21), QTime(7, 4, 41, 123), Qt::UTC);

PrintErrorRecord record(const QString& script, int minutesAgo = 0) {
    return PrintErrorRecord::make(
        PrintErrorList::makeEntry(QStringLiteral("192.168.1.50"), script, 9100, 576),
        kNow.addSecs(-60 * minutesAgo));
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Every character of a script, port and width comes back as it went in.
TEST(PrintErrorFileTest, JobsComeBackExactlyAndInOrder) {
    const QList<PrintErrorRecord> records = {
        record(QStringLiteral("D_TEXT,20,0,欢迎光临 No.0001|-1,12,40$D_TMA,40,60,2019,400,90|-1,10,"
                              "100$")),
        record(QStringLiteral("line\r\nbreaks\tand \"quotes\" \\ and a NUL \0 and 😀")
                   .replace(QStringLiteral("\\0"), QString(QChar(0)))),
        record(QString(200'000, QChar(u'票'))),
        record(QString()),
    };
    const PrintErrorFile::Decoded decoded = PrintErrorFile::decode(PrintErrorFile::encode(records));
    EXPECT_TRUE(decoded.error.isEmpty()) << decoded.error.toStdString();
    EXPECT_EQ(decoded.records, records);
    for (qsizetype i = 0; i < records.size(); ++i)
        EXPECT_EQ(PrintErrorList::fieldsOf(decoded.records.at(i).entry).script,
                  PrintErrorList::fieldsOf(records.at(i).entry).script);
}

// The cause a job failed with is an optional field: written when known, and a file without it
// (an older build's) or with it (for an older build) reads as version 1 all the same.
TEST(PrintErrorFileTest, TheCauseTravelsAsAnOptionalField) {
    PrintErrorRecord withCause = record(QStringLiteral("S1"));
    withCause.cause = QStringLiteral("192.168.1.50:9100: 打印机缺纸");
    const PrintErrorRecord without = record(QStringLiteral("S2"));
    const QByteArray bytes = PrintErrorFile::encode({withCause, without});
    EXPECT_TRUE(bytes.contains("\"version\":1"));
    EXPECT_EQ(bytes.count("\"cause\""), 1);
    EXPECT_EQ(PrintErrorFile::decode(bytes).records, (QList<PrintErrorRecord>{withCause, without}));

    // As an older build wrote it: no cause, and the job reads with an empty one.
    const QByteArray older =
        QByteArray(R"({"format":"zebprinter print errors","version":1,"jobs":[)"
                   R"({"id":"a","failedAt":"2026-12-21T07:04:41.123Z",)"
                   R"("entry":"MTxjPkE8Yz5TPGM+OTEwMDxjPjU3Ng=="}]})");
    const PrintErrorFile::Decoded decoded = PrintErrorFile::decode(older);
    ASSERT_TRUE(decoded.error.isEmpty()) << decoded.error.toStdString();
    ASSERT_EQ(decoded.records.size(), 1);
    EXPECT_EQ(decoded.records.first().entry, QStringLiteral("1<c>A<c>S<c>9100<c>576"));
    EXPECT_TRUE(decoded.records.first().cause.isEmpty());
}

TEST(PrintErrorFileTest, ADamagedFileIsNamedAndItsSoundJobsKept) {
    const QByteArray sound = PrintErrorFile::encode({record(QStringLiteral("S1"))});
    QByteArray oneBadJob =
        PrintErrorFile::encode({record(QStringLiteral("S1")), record(QStringLiteral("S2"))});
    const qsizetype secondEntry = oneBadJob.lastIndexOf("\"entry\":\"") + 9;
    oneBadJob.insert(secondEntry, "!!");
    QByteArray newer = sound;
    newer.replace("\"version\":1", "\"version\":2");
    const struct {
        QByteArray bytes;
        int soundJobs;
        const char* error;
    } cases[] = {
        {"", 0, "不是 JSON"},
        {sound.left(sound.size() / 2), 0, "不是 JSON"},
        {"{\"format\":\"something else\",\"version\":1,\"jobs\":[]}", 0, "不是 \""},
        {newer, 0, "版本 2"},
        {"{\"format\":\"zebprinter print errors\",\"version\":1}", 0, "没有打印任务列表"},
        {oneBadJob, 1, "2 个打印任务中有 1 个"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.left(80).toStdString());
        const PrintErrorFile::Decoded decoded = PrintErrorFile::decode(c.bytes);
        EXPECT_EQ(decoded.records.size(), c.soundJobs);
        EXPECT_TRUE(decoded.error.contains(QString::fromUtf8(c.error)))
            << decoded.error.toStdString();
    }
}

TEST(PrintErrorFileTest, PruningDropsTheOldAndTheOldestBeyondTheLimits) {
    // Older than seven days.
    QList<PrintErrorRecord> aged = {record(QStringLiteral("old"), 7 * 24 * 60 + 1),
                                    record(QStringLiteral("week"), 7 * 24 * 60),
                                    record(QStringLiteral("new"))};
    EXPECT_EQ(PrintErrorFile::prune(aged, kNow), 1);
    ASSERT_EQ(aged.size(), 2);
    EXPECT_TRUE(aged.first().entry.contains(QStringLiteral("week")));

    // More than 1000: the oldest go.
    QList<PrintErrorRecord> many;
    for (int i = 0; i < PrintErrorFile::kMaxJobs + 5; ++i)
        many.append(record(QString::number(i)));
    EXPECT_EQ(PrintErrorFile::prune(many, kNow), 5);
    EXPECT_EQ(PrintErrorList::fieldsOf(many.first().entry).script, QStringLiteral("5"));

    // More than 50 MB: the oldest go, the newest stays.
    const QString big(6 * 1024 * 1024, QChar(u'x')); // 8 MB in the file
    QList<PrintErrorRecord> large;
    for (int i = 0; i < 8; ++i)
        large.append(record(big + QString::number(i)));
    EXPECT_EQ(PrintErrorFile::prune(large, kNow), 2);
    EXPECT_TRUE(large.first().entry.contains(big + u'2'));
    qint64 bytes = 0;
    for (const PrintErrorRecord& r : large)
        bytes += PrintErrorFile::storedSize(r);
    EXPECT_LE(bytes, PrintErrorFile::kMaxBytes);
}

class PrintErrorStoreTest : public ::testing::Test {
protected:
    QString folder() const { return m_dir.path() + u'/'; }
    QTemporaryDir m_dir;
};

TEST_F(PrintErrorStoreTest, TheListIsWrittenForItsOwnerAloneAndReadBack) {
    const QList<PrintErrorRecord> records = {record(QStringLiteral("S1")),
                                             record(QStringLiteral("S2"))};
    {
        PrintErrorStore store(folder());
        // A file left readable by others (copied in, an older build) is made private too.
        writeFile(store.listPath(), "{}");
        ASSERT_TRUE(QFile::setPermissions(store.listPath(),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QString error;
        ASSERT_TRUE(store.save(records, &error)) << error.toStdString();
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(store.listPath()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    PrintErrorStore store(folder());
    const PrintErrorStore::Loaded loaded = store.load(kNow);
    EXPECT_EQ(loaded.records, records);
    EXPECT_TRUE(loaded.problems.isEmpty());
    EXPECT_EQ(loaded.dropped, 0);
}

// The job being sent is in its own file; at the next start it joins the list once.
TEST_F(PrintErrorStoreTest, AJobCutOffWhileSendingJoinsTheListAtTheNextStart) {
    const PrintErrorRecord kept = record(QStringLiteral("kept"));
    const PrintErrorRecord sending = record(QStringLiteral("sending"));
    {
        PrintErrorStore store(folder());
        ASSERT_TRUE(store.save({kept}, nullptr));
        store.beginJob(sending);
        ASSERT_TRUE(store.jobWritten(nullptr));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(store.jobPath()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // killed here
    }
    PrintErrorStore store(folder());
    PrintErrorStore::Loaded loaded = store.load(kNow);
    EXPECT_EQ(loaded.records, (QList<PrintErrorRecord>{kept, sending}));

    // Killed again after the list took the job in and before its file went: not twice.
    ASSERT_TRUE(store.save(loaded.records, nullptr));
    loaded = PrintErrorStore(folder()).load(kNow);
    EXPECT_EQ(loaded.records, (QList<PrintErrorRecord>{kept, sending}));

    store.forgetCutOffJob();
    EXPECT_FALSE(QFile::exists(store.jobPath()));

    // A job whose last byte went out leaves no file behind.
    store.beginJob(record(QStringLiteral("printed")));
    ASSERT_TRUE(store.jobWritten(nullptr));
    store.endJob();
    EXPECT_EQ(store.load(kNow).records, (QList<PrintErrorRecord>{kept, sending}));
}

TEST_F(PrintErrorStoreTest, ADamagedFileIsKeptAsideNotEmptied) {
    PrintErrorStore store(folder());
    const QByteArray damaged = PrintErrorFile::encode({record(QStringLiteral("S1"))}).left(40);
    writeFile(store.listPath(), damaged);

    const PrintErrorStore::Loaded loaded = store.load(kNow);
    EXPECT_TRUE(loaded.records.isEmpty());
    ASSERT_EQ(loaded.problems.size(), 1);
    EXPECT_TRUE(
        loaded.problems.first().startsWith(QStringLiteral("打印错误记录文件无法读取，已另存为 ")))
        << loaded.problems.first().toStdString();
    const QStringList aside =
        QDir(m_dir.path()).entryList({QStringLiteral("print-errors.json.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(m_dir.filePath(aside.first())), damaged);
    EXPECT_TRUE(store.save({}, nullptr)); // a fresh list takes its place
}

// A list file that cannot be opened is moved aside too; one that cannot even be moved is never
// written over.
TEST_F(PrintErrorStoreTest, AnUnreadableFileIsMovedAsideOrLeftAlone) {
    {
        PrintErrorStore store(folder());
        ASSERT_TRUE(QDir().mkpath(store.listPath())); // a folder cannot be read as the file
        const PrintErrorStore::Loaded loaded = store.load(kNow);
        ASSERT_EQ(loaded.problems.size(), 1);
        EXPECT_TRUE(loaded.problems.first().contains(QStringLiteral("已另存为")))
            << loaded.problems.first().toStdString();
        EXPECT_FALSE(QFileInfo(store.listPath()).isDir());
    }
    QTemporaryDir locked;
    const QString path = locked.filePath(QString::fromUtf16(PrintErrorStore::kListFileName));
    writeFile(path, "damaged");
    ASSERT_TRUE(
        QFile::setPermissions(locked.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Root renames in a read-only folder: the store runs without the capabilities that allow it.
    const auto why = ConfinedThread::withPermissions([&] {
        PrintErrorStore store(locked.path() + u'/');
        const PrintErrorStore::Loaded loaded = store.load(kNow);
        ASSERT_EQ(loaded.problems.size(), 1);
        EXPECT_TRUE(loaded.problems.first().contains(QStringLiteral("也无法另存")));
        QString error;
        EXPECT_FALSE(store.save({record(QStringLiteral("S"))}, &error));
    });
    EXPECT_EQ(readFile(path), "damaged");
    QFile::setPermissions(locked.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (why)
        GTEST_SKIP() << "permissions cannot be made to hold here: " << *why;
}
