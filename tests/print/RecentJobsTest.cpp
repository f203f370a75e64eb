// The recent receipts: kept to 200 jobs and 24 h, written 0600 by a worker (a burst once),
// read again by the next run, a damaged file moved aside.

#include "print/RecentJobs.h"
#include "base/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

// A fixed UTC start keeps the ages in these tests independent of the wall clock and the local time
// zone.
const QDateTime kStart(QDate(2026, 12, 21), QTime(8, 0, 0), Qt::UTC);

// The number goes into the script text, so entries with different numbers differ and can be
// compared whole.
QString entry(int number) {
    return PrintErrorList::makeEntry(QStringLiteral("192.168.1.50"),
                                     QStringLiteral("D_TEXT,20,0,小票 No.%1|-1,12,40$").arg(number),
                                     9100, 576);
}

QStringList entriesOf(const QList<PrintErrorRecord>& jobs) {
    QStringList entries;
    for (const PrintErrorRecord& job : jobs)
        entries << job.entry;
    return entries;
}

// A restart is played by building another RecentJobs on the same folder and clock; the temporary
// folder is new for each test.
class RecentJobsTest : public ::testing::Test {
protected:
    // Ends in a slash because file names are appended to it directly.
    [[nodiscard]] QString folder() const { return m_dir.path() + u'/'; }

    QTemporaryDir m_dir;
    ManualClock m_clock{kStart};
};

TEST_F(RecentJobsTest, KeepsTheNewest200JobsOfTheLast24HoursAcrossARestart) {
    {
        RecentJobs jobs(folder(), m_clock);
        EXPECT_TRUE(jobs.load().isEmpty());
        for (int n = 1; n <= 210; ++n)
            jobs.add(entry(n));
        ASSERT_EQ(jobs.jobs().size(), 200);
        // 210 adds against a limit of 200 push out entries 1 to 10, so the list runs from 11 to
        // 210, oldest first.
        EXPECT_EQ(jobs.jobs().first().entry, entry(11));
        EXPECT_EQ(jobs.jobs().last().entry, entry(210));
        EXPECT_EQ(jobs.jobs().last().failedAt, kStart);
        // A worker does the writing, so the file can be examined only after flush has returned.
        ASSERT_TRUE(jobs.flush());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(jobs.path()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600U);
    }
    // The next run reads them back; a day and a second later they are gone.
    m_clock.advanceMs(12 * 3600 * 1000);
    {
        RecentJobs jobs(folder(), m_clock);
        EXPECT_TRUE(jobs.load().isEmpty());
        EXPECT_EQ(entriesOf(jobs.jobs()).size(), 200);
        EXPECT_EQ(jobs.jobs().last().entry, entry(210));
        // Added without a flush: the next run must still find it, so the save has to be finished
        // by the time this object is gone.
        jobs.add(entry(211));
    }
    m_clock.advanceMs(12 * 3600 * 1000 + 1000);
    RecentJobs jobs(folder(), m_clock);
    EXPECT_TRUE(jobs.load().isEmpty());
    // The clock now stands 24 h and 1 s after the start, just too late for entries 11 to 210,
    // while entry 211 is only 12 h and 1 s old.
    EXPECT_EQ(entriesOf(jobs.jobs()), QStringList{entry(211)});
    // At an add too: a job older than 24 h goes.
    m_clock.advanceMs(24 * 3600 * 1000);
    jobs.add(entry(212));
    EXPECT_EQ(entriesOf(jobs.jobs()), QStringList{entry(212)});
}

TEST_F(RecentJobsTest, KeepsTheFileWithinItsByteLimitDroppingTheOldest) {
    RecentJobs jobs(folder(), m_clock);
    const QString big(10 * 1024 * 1024, u'x'); // a 10 MB script: about 13 MB in the file
    // The width field serves as a serial number here, telling the five otherwise equal entries
    // apart.
    for (int n = 1; n <= 5; ++n)
        jobs.add(PrintErrorList::makeEntry(QStringLiteral("192.168.1.50"), big, 9100, n));
    // Three entries take about 39 MB in the file and a fourth would make about 52 MB, so entries 1
    // and 2 go and the first one left has width 3.
    EXPECT_EQ(jobs.jobs().size(), 3);
    EXPECT_EQ(PrintErrorList::fieldsOf(jobs.jobs().first().entry).width, 3);
    ASSERT_TRUE(jobs.flush());
    EXPECT_LE(QFileInfo(jobs.path()).size(), RecentJobs::kLimits.maxBytes);
}

TEST_F(RecentJobsTest, ADamagedFileIsMovedAsideWithALineAndNeverEmptiedACutOffSaveGoes) {
    // The header is well formed but the jobs array is never closed, so the text is not valid JSON.
    const QByteArray damaged = "{\"format\":\"zebprinter recent jobs\",\"version\":1,\"jobs\":[";
    {
        QFile file(folder() + QString::fromUtf16(RecentJobs::kFileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    // A save cut off by a kill left its temporary file: it goes at the next start.
    const QString cutOff = folder() + QStringLiteral("recent-jobs.json.Ab12Cd");
    // The temporary QFile closes at the end of the statement, leaving an empty file behind.
    ASSERT_TRUE(QFile(cutOff).open(QIODevice::WriteOnly));
    RecentJobs jobs(folder(), m_clock);
    const QStringList problems = jobs.load();
    EXPECT_FALSE(QFile::exists(cutOff));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.first().startsWith(QStringLiteral("最近的小票文件无法读取，已另存为 ")))
        << problems.first().toStdString();
    const QStringList aside =
        QDir(m_dir.path()).entryList({QStringLiteral("recent-jobs.json.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(m_dir.path()).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The bytes must survive unchanged under the new name, so that what is left of the list can
    // still be looked at.
    EXPECT_EQ(kept.readAll(), damaged);
    // The list starts anew and is written again.
    jobs.add(entry(1));
    ASSERT_TRUE(jobs.flush());
    RecentJobs next(folder(), m_clock);
    EXPECT_TRUE(next.load().isEmpty());
    EXPECT_EQ(entriesOf(next.jobs()), QStringList{entry(1)});
}

// A disk whose first write waits until the test lets it go; it counts the writes and the
// threads they ran on.
class GatedDisk {
public:
    // Only replace is wrapped; the other disk operations stay real. The lambda keeps a pointer to
    // this object, so the gate must outlive the store using it, which is why the test declares it
    // first.
    PrintErrorStore::Disk disk() {
        PrintErrorStore::Disk disk = PrintErrorStore::Disk::real();
        disk.replace = [this, real = disk.replace](const QString& path, const QByteArray& bytes,
                                                   QString* error) {
            std::unique_lock lock(m_mutex);
            // Counted before the wait, so waitForFirstWrite can return while that write is still
            // held back.
            ++m_writes;
            m_threads.push_back(std::this_thread::get_id());
            m_changed.notify_all();
            // Waiting releases the mutex, which lets open and waitForFirstWrite take it.
            // Afterwards it is held again until the real write returns.
            m_changed.wait(lock, [this] { return m_open; });
            return real(path, bytes, error);
        };
        return disk;
    }
    void waitForFirstWrite() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_writes > 0; });
    }
    void open() {
        std::lock_guard lock(m_mutex);
        // The gate is never shut again, so later writes pass without waiting.
        m_open = true;
        m_changed.notify_all();
    }
    [[nodiscard]] int writes() const {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }
    [[nodiscard]] bool anyOn(std::thread::id thread) const {
        std::lock_guard lock(m_mutex);
        return std::find(m_threads.begin(), m_threads.end(), thread) != m_threads.end();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_writes = 0;
    bool m_open = false;
    std::vector<std::thread::id> m_threads;
};

TEST_F(RecentJobsTest, ABurstIsWrittenOnceAsItStandsAtItsEndAndNeverOnTheCallersThread) {
    GatedDisk gate;
    RecentJobs jobs(folder(), m_clock, gate.disk());
    jobs.add(entry(1));
    gate.waitForFirstWrite(); // the worker holds the first list; the burst comes meanwhile
    for (int n = 2; n <= 100; ++n)
        jobs.add(entry(n));
    // Opened before the flush, which could not succeed while the first write is still held.
    gate.open();
    ASSERT_TRUE(jobs.flush());
    // One write for the list with entry 1 alone, and one for all 99 entries added while it was
    // held.
    EXPECT_EQ(gate.writes(), 2);
    // Calling flush must not move the write to the calling thread either.
    EXPECT_FALSE(gate.anyOn(std::this_thread::get_id()));
    RecentJobs next(folder(), m_clock);
    EXPECT_TRUE(next.load().isEmpty());
    EXPECT_EQ(next.jobs().size(), 100);
}

TEST_F(RecentJobsTest, AFailedSaveIsReportedOnceAndWrittenWithTheNextAdd) {
    // Shared by the test's thread and the worker, hence the mutex. These variables are declared
    // before the store because its callbacks refer to them and must not outlive them.
    bool full = true;
    std::mutex mutex;
    PrintErrorStore::Disk disk = PrintErrorStore::Disk::real();
    disk.replace = [&, real = disk.replace](const QString& path, const QByteArray& bytes,
                                            QString* error) {
        std::lock_guard lock(mutex);
        if (full) {
            *error = path + QStringLiteral(": No space left on device");
            return false;
        }
        return real(path, bytes, error);
    };
    QStringList lines;
    RecentJobs jobs(folder(), m_clock, disk);
    jobs.setReport([&](const QString& line) { lines << line; }); // with the store's lock held
    jobs.add(entry(1));
    EXPECT_FALSE(jobs.flush());
    jobs.add(entry(2));
    // This second failure in a row must add no line to the report.
    EXPECT_FALSE(jobs.flush());
    {
        std::lock_guard lock(mutex);
        full = false;
    }
    jobs.add(entry(3));
    ASSERT_TRUE(jobs.flush());
    // Dropping the callback first means nothing appends to the lines while they are being checked.
    jobs.setReport({});
    // Two failures and one success give two lines: one when saving first fails and one when it
    // works again.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("最近的小票无法保存 : ")))
        << lines.at(0).toStdString();
    EXPECT_EQ(lines.at(1), QStringLiteral("最近的小票又能保存了"));
    RecentJobs next(folder(), m_clock);
    EXPECT_TRUE(next.load().isEmpty());
    // Entries 1 and 2 stayed in the list through their failed saves, so the save for entry 3
    // writes all three.
    EXPECT_EQ(next.jobs().size(), 3);
}

} // namespace
