// What waits for the routing is bounded: the kept texts, the announced frames, the GIS requests.

#include "base/ReconnectPacing.h"
#include "support/LocalHttpServer.h"
#include "support/TcpSink.h"
#include "wanxiang/DropTally.h"
#include "wanxiang/GisForwarder.h"
#include "wanxiang/PendingFrames.h"
#include "wanxiang/WanXiangInfoTable.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace {

// The bounds given are three entries and ten characters of text. store() returns how many older
// entries gave way. Only the texts count towards the ten: "dd" and "eeeeeeee" fill the bound
// exactly and both stay, although their names would exceed it.
TEST(WanXiangInfoTableTest, TheOldestTextsGiveWayBeyondTheBounds) {
    WanXiangInfoTable table(3, 10);
    EXPECT_EQ(table.store(QStringLiteral("8081-1"), QStringLiteral("aa")), 0);
    EXPECT_EQ(table.store(QStringLiteral("8081-2"), QStringLiteral("bb")), 0);
    EXPECT_EQ(table.store(QStringLiteral("8081-3"), QStringLiteral("cc")), 0);
    // The count bound alone acts here: four texts of two characters are 8, still within 10, so one
    // entry goes and 6 characters remain.
    EXPECT_EQ(table.store(QStringLiteral("8081-4"), QStringLiteral("dd")), 1); // four entries
    EXPECT_EQ(table.entries(),
              (QStringList{QStringLiteral("8081-2=bb"), QStringLiteral("8081-3=cc"),
                           QStringLiteral("8081-4=dd")}));
    // 14 characters: two give way, and the 10 left fit.
    EXPECT_EQ(table.store(QStringLiteral("8081-5"), QStringLiteral("eeeeeeee")), 2);
    EXPECT_EQ(table.entries(),
              (QStringList{QStringLiteral("8081-4=dd"), QStringLiteral("8081-5=eeeeeeee")}));
    // One text beyond the bound is still kept: it is the newest.
    EXPECT_EQ(table.store(QStringLiteral("8081-6"), QString(20, u'f')), 2);
    EXPECT_EQ(table.entries().size(), 1);
    // Replacing and removing give their characters back.
    table.remove(QStringLiteral("8081-6"));
    EXPECT_EQ(table.store(QStringLiteral("8081-7"), QString(10, u'g')), 0);
    // The same name replaces the text instead of adding an entry: ten characters go and ten come,
    // so the sum stays at the bound and nothing is counted as dropped.
    EXPECT_EQ(table.store(QStringLiteral("8081-7"), QString(10, u'h')), 0);
    EXPECT_EQ(table.entries(), QStringList{QStringLiteral("8081-7=") + QString(10, u'h')});
}

TEST(WanXiangInfoTableTest, TheShownEntriesAreFewAndShort) {
    WanXiangInfoTable table;
    for (int i = 0; i < 5; ++i)
        (void)table.store(QStringLiteral("8081-%1").arg(i), QString(50, u'x'));
    // Here the limit of 10 covers the whole entry, name included: "8081-0=" takes 7, which leaves
    // 3 of the text. The entry has 57 characters, so 47 are reported as hidden, and 5 - 2 entries
    // as not listed.
    EXPECT_EQ(table.shownEntries(2, 10),
              (QStringList{QStringLiteral("8081-0=xxx…（另有 47 个字符未显示）"),
                           QStringLiteral("8081-1=xxx…（另有 47 个字符未显示）"),
                           QStringLiteral("…（另有 3 条未列出）")}));
}

// add() returns true when a message must be posted for the frame. When full it returns false,
// because the message already posted for the dropped frame will serve the new one. Messages under
// way and frames waiting thus stay equal in number.
TEST(PendingFramesTest, WhenFullTheOldestGivesWayAndEachMessageTakesTheOldestWaiting) {
    PendingFrames pending(2);
    std::optional<PendingFrames::Frame> dropped;
    EXPECT_TRUE(pending.add({0x8081, 1}, dropped));
    EXPECT_TRUE(pending.add({0x8081, 2}, dropped));
    EXPECT_FALSE(dropped);
    // Full: frame 1 gives way and no message is posted for frame 3.
    EXPECT_FALSE(pending.add({0x8083, 3}, dropped));
    EXPECT_EQ(dropped, (PendingFrames::Frame{0x8081, 1}));
    // The two messages posted (for 1 and 2) route 2 and 3; then a message of no frame routes
    // its own values.
    EXPECT_EQ(pending.take({0x8081, 1}), (PendingFrames::Frame{0x8081, 2}));
    // The argument says 2 but frame 3 is routed: the values in a message are used only when
    // nothing waits, as the next line shows.
    EXPECT_EQ(pending.take({0x8081, 2}), (PendingFrames::Frame{0x8083, 3}));
    EXPECT_EQ(pending.take({0x05, 9}), (PendingFrames::Frame{0x05, 9}));
    EXPECT_EQ(pending.size(), 0);
}

TEST(DropTallyTest, ARunOfDropsIsOneLine) {
    QStringList lines;
    // Holds the reports instead of running them, so the test decides when the event loop would
    // have reached each one.
    std::vector<std::function<void()>> posted;
    DropTally tally(
        QStringLiteral("dropped %1"),
        [&](std::function<void()> report) { posted.push_back(report); },
        [&](const QString& line) { lines.append(line); });
    // A count of zero starts no run, so a caller may pass on a result of "nothing dropped" without
    // checking it.
    tally.add(0);
    EXPECT_TRUE(posted.empty());
    tally.add(2);
    // Only the first add of a run posts a report. This one just raises the sum, and the report
    // reads it when it runs: 2 + 3 = 5.
    tally.add(3);
    ASSERT_EQ(posted.size(), 1U);
    posted.at(0)();
    EXPECT_EQ(lines, QStringList{QStringLiteral("dropped 5")});
    tally.add(1); // a new run after the report
    ASSERT_EQ(posted.size(), 2U);
    tally.add(2);
    tally.flush(); // on the way out: the report has not run yet
    // flush() has already written 1 + 2 = 3 and ended the run, so the report still queued must
    // find nothing and add no second line.
    posted.at(1)();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("dropped 5"), QStringLiteral("dropped 3")}));
}

TEST(ReconnectPacingTest, PausesDoubleAfterShortConnectionsAndALastingOneEndsThem) {
    ReconnectPacing pacing(1000, 30'000);
    QList<int> pauses;
    for (int i = 0; i < 7; ++i)
        pauses.append(pacing.connectionEnded(false));
    // The sixth pause would be 32,000 by doubling and is held at the maximum of 30,000, where it
    // stays.
    EXPECT_EQ(pauses, (QList<int>{1000, 2000, 4000, 8000, 16'000, 30'000, 30'000}));
    EXPECT_TRUE(pacing.pacing());
    EXPECT_EQ(pacing.connectionEnded(true), 0);
    EXPECT_FALSE(pacing.pacing());
    // The lasting connection cleared the doubling, so the next short one starts at the first pause
    // again, not at 30,000.
    EXPECT_EQ(pacing.connectionEnded(false), 1000);
    pacing.reset();
    EXPECT_EQ(pacing.pauseMs(), 0);
}

// Each test makes its forwarder as a local, so it is gone before the server, the mutex and the
// outcomes that its callback uses.
class GisForwarderTest : public ::testing::Test {
protected:
    struct Outcome {
        QString hex;
        bool answered;
    };
    GisForwarder::Done recorder() {
        return [this](const GisForwarder::Request& request, bool answered) {
            // The callback can run on the forwarder's thread while the test reads the list, so
            // both sides take the lock, and outcomes() hands out a copy.
            std::lock_guard lock(m_mutex);
            m_outcomes.push_back({request.hex, answered});
        };
    }
    std::vector<Outcome> outcomes() {
        std::lock_guard lock(m_mutex);
        return m_outcomes;
    }
    // The tests read the outcomes straight after this, so busy() may turn false only once the last
    // callback has returned.
    static void waitUntilIdle(const GisForwarder& forwarder) {
        while (forwarder.busy())
            QThread::msleep(2);
    }
    GisForwarder::Request request(const QString& hex, const QString& base = {}) const {
        return {(base.isEmpty() ? m_gis.baseUrl() : base) + QStringLiteral("/?AType=") + hex, hex,
                QStringLiteral("text")};
    }

    LocalHttpServer m_gis;
    std::mutex m_mutex;
    std::vector<Outcome> m_outcomes;
};

TEST_F(GisForwarderTest, RequestsGoOutOneAtATimeInOrderAndAFailureIsTriedOnceMore) {
    m_gis.setDefaultReply({200, "ok"});
    m_gis.setReply(QStringLiteral("/?AType=8083"), {500, "down"});
    m_gis.setReplyDelayMs(5);
    GisForwarder forwarder({.retryDelayMs = 10}, recorder());
    for (const char* hex : {"8081", "8082", "8083", "8084"})
        EXPECT_EQ(forwarder.enqueue(request(QString::fromLatin1(hex))), 0);
    const RefusedPort refused;
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(refused.port());
    EXPECT_EQ(forwarder.enqueue(request(QStringLiteral("8086"), nowhere)), 0);
    waitUntilIdle(forwarder);
    // The retry of 8083 keeps its place: 8084 waits until both tries are over. 8086 goes to the
    // refused port and so never shows up at this server.
    EXPECT_EQ(m_gis.requestTargets(),
              (QStringList{QStringLiteral("/?AType=8081"), QStringLiteral("/?AType=8082"),
                           QStringLiteral("/?AType=8083"), QStringLiteral("/?AType=8083"),
                           QStringLiteral("/?AType=8084")}));
    const auto done = outcomes();
    ASSERT_EQ(done.size(), 5U);
    // A reply of status 500 counts as not answered, just like a refused connection. Each request
    // is reported once, after its last try.
    const bool answered[] = {true, true, false, true, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(done.at(i).answered, answered[i]) << done.at(i).hex.toStdString();
}

TEST_F(GisForwarderTest, BeyondTheBoundsTheOldestWaitingGiveWayAndStopAbandonsTheRest) {
    m_gis.setNeverAnswer(true);
    GisForwarder forwarder({.retryDelayMs = 10, .maxQueued = 3, .maxQueuedChars = 1000},
                           recorder());
    EXPECT_EQ(forwarder.enqueue(request(QStringLiteral("01"))), 0);
    // Once the first is under way, three may wait.
    while (m_gis.requestTargets().isEmpty())
        QThread::msleep(2);
    int dropped = 0;
    for (const char* hex : {"02", "03", "04", "05", "06"})
        dropped += forwarder.enqueue(request(QString::fromLatin1(hex)));
    // The request under way is outside the bound. Of the five that follow, 04, 05 and 06 stay,
    // while 02 and 03 give way.
    EXPECT_EQ(dropped, 2);
    // A long URL pushes out the others, never itself.
    GisForwarder::Request big = request(QStringLiteral("07"));
    big.url += QString(2000, u'x');
    // The URL alone exceeds the 1000 characters, so all three waiting requests go, yet the newest
    // is kept.
    EXPECT_EQ(forwarder.enqueue(big), 3);
    EXPECT_TRUE(forwarder.busy());
    forwarder.stop(); // abandons the request under way
    EXPECT_FALSE(forwarder.busy());
    // Neither dropped nor abandoned requests reach the callback; a caller learns of drops only
    // from the result of enqueue().
    EXPECT_TRUE(outcomes().empty());
    // After stop() a request is not taken up, and the 0 only means that no other gave way.
    EXPECT_EQ(forwarder.enqueue(request(QStringLiteral("08"))), 0);
    EXPECT_FALSE(forwarder.busy());
}

} // namespace
