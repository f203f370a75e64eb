// The kept print-error list on a disk that fills up and frees again, in a folder that refuses
// new files and removals, and through saves cut off by SIGKILL: no job is lost, none comes back
// after it printed, and no temporary file stays.

#include "base/FileWrite.h"
#include "print/PrintErrorFile.h"
#include "print/PrintErrorStore.h"
#include "support/ConfinedThread.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>

namespace {

const QDateTime kNow = QDateTime::currentDateTimeUtc();

PrintErrorRecord job(const QString& script) {
    return PrintErrorRecord::make(
        PrintErrorList::makeEntry(QStringLiteral("192.168.1.50"), script, 9100, 576), kNow);
}

QList<PrintErrorRecord> jobsIn(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return PrintErrorFile::decode(file.readAll()).records;
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The lines a store reports, from its threads; waits for one.
class Reports {
public:
    PrintErrorStore::ReportFn collector() {
        return [this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
            m_changed.notify_all();
        };
    }
    [[nodiscard]] int count(const QString& start) const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count_if(
            m_lines.begin(), m_lines.end(), [&](const QString& l) { return l.startsWith(start); }));
    }
    // A guard against a hang: 60 s.
    [[nodiscard]] bool waitFor(const QString& start) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
            return std::any_of(m_lines.begin(), m_lines.end(),
                               [&](const QString& l) { return l.startsWith(start); });
        });
    }
    [[nodiscard]] QString all() const {
        std::lock_guard lock(m_mutex);
        return m_lines.join(u'\n');
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_lines;
};

const QString kSaveFailed = QStringLiteral("打印错误记录无法保存 : ");
const QString kSavedAgain = QStringLiteral("打印错误记录又能保存了");

// A disk that is full while `full` holds: the store's writes fail as the system's would.
struct SeamDisk {
    std::atomic<bool> full = false;

    PrintErrorStore::Disk disk() {
        const PrintErrorStore::Disk real = PrintErrorStore::Disk::real();
        const auto refusing = [this](auto write) {
            return [this, write](const QString& path, const QByteArray& bytes, QString* error) {
                if (!full)
                    return write(path, bytes, error);
                if (error)
                    *error = Files::errorText(path, ENOSPC);
                return false;
            };
        };
        return {refusing(real.replace), refusing(real.writeUnsynced), real.remove};
    }
};

enum class Disk { Seam, Tmpfs };
enum class SpaceReturns { WhileRunning, AtClose };

struct FullDiskCase {
    const char* name;
    Disk disk;
    SpaceReturns returns;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) {
    *out << c.name;
}

class FullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

} // namespace

// A job cut off in the last run, a job that printed and one that failed, all while the disk is
// full: once it has room again (while the agent runs, or only when it closes) the list on disk
// holds the cut-off and the failed job, once each, and the job files and temporaries are gone.
TEST_P(FullDiskTest, AFullDiskLosesNoJobOnceItHasRoomAgain) {
    const FullDiskCase& c = GetParam();
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString filler = dir.filePath(QStringLiteral("filler"));
    SeamDisk seam;
    const auto fill = [&] {
        if (c.disk == Disk::Seam)
            seam.full = true;
        else
            ASSERT_GT(ConfinedThread::fillDisk(filler), 0);
    };
    const auto makeRoom = [&] {
        if (c.disk == Disk::Seam)
            seam.full = false;
        else
            ASSERT_TRUE(QFile::remove(filler));
    };
    const PrintErrorRecord kept = job(QStringLiteral("D_TEXT,0,0,kept|0,12,30$"));
    const PrintErrorRecord cutOff = job(QStringLiteral("D_TEXT,0,0,cut off|0,12,30$"));
    const PrintErrorRecord printed = job(QStringLiteral("D_TEXT,0,0,printed|0,12,30$"));
    const PrintErrorRecord failed = job(QStringLiteral("D_TEXT,0,0,failed|0,12,30$"));

    const auto scenario = [&] {
        {
            PrintErrorStore first(folder, seam.disk());
            ASSERT_TRUE(first.save({kept}, nullptr));
            first.beginJob(cutOff);
            ASSERT_TRUE(first.jobWritten(nullptr)); // and then the agent is killed
        }
        fill();
        Reports reports;
        {
            const auto retry = c.returns == SpaceReturns::WhileRunning
                                   ? std::chrono::milliseconds(20)
                                   : std::chrono::hours(1);
            PrintErrorStore second(folder, seam.disk(), retry);
            second.setReport(reports.collector());
            PrintErrorStore::Loaded loaded = second.load(kNow);
            ASSERT_EQ(loaded.records, (QList<PrintErrorRecord>{kept, cutOff}));
            second.saveLater(loaded.records);
            second.forgetCutOffJob();
            QString error;
            EXPECT_FALSE(second.flush(&error));
            EXPECT_TRUE(error.contains(QStringLiteral("磁盘已满"))) << error.toStdString();

            second.beginJob(printed);
            (void)second.jobWritten(nullptr); // the disk may refuse it too; the job goes out
            second.endJob(false);
            second.beginJob(failed);
            (void)second.jobWritten(nullptr);
            loaded.records << failed;
            second.saveLater(loaded.records);
            second.endJob(true);
            EXPECT_FALSE(second.flush(nullptr));
            EXPECT_EQ(jobsIn(second.jobPath()), QList<PrintErrorRecord>{cutOff})
                << "the cut-off job's file is never written over";
            makeRoom();
            if (c.returns == SpaceReturns::WhileRunning) {
                EXPECT_TRUE(reports.waitFor(kSavedAgain)) << reports.all().toStdString();
                EXPECT_EQ(jobsIn(second.listPath()),
                          (QList<PrintErrorRecord>{kept, cutOff, failed}));
            }
        } // a save still owed has its last try here
        EXPECT_EQ(reports.count(kSaveFailed), 1) << reports.all().toStdString();

        PrintErrorStore third(folder);
        EXPECT_EQ(third.load(kNow).records, (QList<PrintErrorRecord>{kept, cutOff, failed}));
        third.forgetCutOffJob();
        EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("print-errors.json")});
    };
    if (c.disk == Disk::Seam) {
        scenario();
        return;
    }
    if (const auto why = ConfinedThread::onSmallDisk(dir.path(), 256 * 1024, scenario))
        GTEST_SKIP() << "no small tmpfs here (" << *why << "); the seam cases cover the logic";
}

INSTANTIATE_TEST_SUITE_P(
    Disks, FullDiskTest,
    ::testing::Values(FullDiskCase{"SeamRoomWhileRunning", Disk::Seam, SpaceReturns::WhileRunning},
                      FullDiskCase{"SeamRoomAtClose", Disk::Seam, SpaceReturns::AtClose},
                      FullDiskCase{"TmpfsRoomWhileRunning", Disk::Tmpfs,
                                   SpaceReturns::WhileRunning},
                      FullDiskCase{"TmpfsRoomAtClose", Disk::Tmpfs, SpaceReturns::AtClose}),
    [](const auto& test) { return std::string(test.param.name); });

// A state folder that takes no new file and lets none go, while its files may be written: the
// list is written in place, and a job that printed is emptied from its file, so it never comes
// back, with one line that says so.
TEST(PrintErrorStoreFolderTest, AReadOnlyFolderNeverBringsBackAJobThatPrinted) {
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const PrintErrorRecord kept = job(QStringLiteral("kept"));
    const PrintErrorRecord cutOff = job(QStringLiteral("cut off"));
    {
        PrintErrorStore first(folder);
        ASSERT_TRUE(first.save({kept}, nullptr));
        first.beginJob(cutOff);
        ASSERT_TRUE(first.jobWritten(nullptr));
    }
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const auto runs = [&] {
        Reports reports;
        {
            PrintErrorStore second(folder);
            second.setReport(reports.collector());
            const PrintErrorStore::Loaded loaded = second.load(kNow);
            ASSERT_EQ(loaded.records, (QList<PrintErrorRecord>{kept, cutOff}));
            ASSERT_TRUE(second.save(loaded.records, nullptr));
            second.forgetCutOffJob();
            for (int i = 0; i < 3; ++i) {
                second.beginJob(job(QStringLiteral("printed %1").arg(i)));
                ASSERT_TRUE(second.jobWritten(nullptr));
                second.endJob(false);
            }
        }
        EXPECT_EQ(reports.count(QStringLiteral("打印作业文件无法删除，已清空 : ")), 1)
            << reports.all().toStdString();
        EXPECT_TRUE(reports.all().contains(QStringLiteral("没有权限")))
            << reports.all().toStdString();
        PrintErrorStore third(folder);
        EXPECT_EQ(third.load(kNow).records, (QList<PrintErrorRecord>{kept, cutOff}));
    };
    const auto why = ConfinedThread::withPermissions(runs);
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (why)
        GTEST_SKIP() << "permissions cannot be made to hold here: " << *why;
}

// The temporaries of saves and job files cut off by a kill go at the next start; other files
// stay.
TEST(PrintErrorStoreFolderTest, StaleTemporariesAreRemovedAtStart) {
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QStringList stale = {
        QStringLiteral("print-errors.json.AbC123"), QStringLiteral("print-errors.json.x9Yz00"),
        QStringLiteral("print-job.json.q1W2e3"), QStringLiteral("print-job-2.json.Zz0000")};
    const QStringList others = {QStringLiteral("print-errors.json.damaged-20261221-070441"),
                                QStringLiteral("print-errors.json.bak"),
                                QStringLiteral("print-errors.json.1234567"),
                                QStringLiteral("print-job.json.damaged-20261221-070441")};
    for (const QString& name : stale + others) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    PrintErrorStore store(folder);
    (void)store.load(kNow);
    QStringList expected = others;
    expected.sort();
    EXPECT_EQ(filesIn(dir.path()), expected);
}

namespace {

// What the saver (tests/print/saver) does at each step k, from an empty folder: job k is begun;
// every third one prints, the others fail and join the list, which keeps its last five (the
// oldest goes as if reprinted). Its list after step k.
QList<QString> listAfter(int step) {
    QList<QString> ids;
    for (int k = 1; k <= step; ++k) {
        if (k % 3 == 0)
            continue;
        ids << QStringLiteral("job-%1").arg(k);
        if (ids.size() > 5)
            ids.removeFirst();
    }
    return ids;
}

} // namespace

// The saver killed with SIGKILL at eight moments, its saves of about 1.7 MB each under way:
// the list read at the next start is one it saved whole, at or after the last step it reported
// (with the job being sent when it was killed), never a job it printed or let go, and no
// temporary file is left.
TEST(PrintErrorStoreKillTest, SavesKilledMidwayLoseNothingAndBringNothingBack) {
    const int killAfter[] = {1, 2, 4, 7, 11, 16, 22, 29};
    int temporariesSeen = 0;
    for (const int reported : killAfter) {
        SCOPED_TRACE(reported);
        QTemporaryDir dir;
        QProcess saver;
        saver.setProgram(QStringLiteral(ZEB_BIN_DIR "/zeb-test-saver"));
        saver.setArguments({dir.path() + u'/'});
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        saver.start();
        ASSERT_TRUE(saver.waitForStarted(10'000));
        int last = 0;
        QByteArray output;
        while (last < reported) {
            ASSERT_TRUE(saver.waitForReadyRead(60'000)) << "the saver stopped at step " << last;
            output += saver.readAllStandardOutput();
            for (const QByteArray& line : output.split('\n'))
                if (line.startsWith("step "))
                    last = std::max(last, line.mid(5).toInt());
        }
        ::kill(static_cast<pid_t>(saver.processId()), SIGKILL);
        ASSERT_TRUE(saver.waitForFinished(10'000));
        temporariesSeen += static_cast<int>(
            QDir(dir.path()).entryList({QStringLiteral("print-errors.json.*")}).size());

        PrintErrorStore store(dir.path() + u'/');
        const PrintErrorStore::Loaded loaded = store.load(kNow);
        EXPECT_TRUE(loaded.problems.isEmpty()) << loaded.problems.join(u'\n').toStdString();
        QList<QString> ids;
        for (const PrintErrorRecord& record : loaded.records)
            ids << record.id;
        bool known = false;
        for (int step = last; step <= last + 1000 && !known; ++step)
            known = ids == listAfter(step) ||
                    ids == listAfter(step) + QList<QString>{QStringLiteral("job-%1").arg(step + 1)};
        EXPECT_TRUE(known) << "after step " << last << ": "
                           << QStringList(ids).join(u' ').toStdString();
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("print-errors.json.*")}).isEmpty());
    }
    RecordProperty("temporaries_left_by_kills", temporariesSeen);
}
