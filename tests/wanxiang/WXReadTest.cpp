// The reader's polls on a real connection: headers in pieces, finding the magic again, a
// payload that comes late, a bounded payload length, the end of the connection.

#include "WanXiangFixture.h"

#include "wanxiang/WXRead.h"

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QString kPassword = QStringLiteral("k3y!pass");
// A time-out no pause of a test comes near, and one for the polls that are to end at it.
constexpr int kPatientMs = 2000;
constexpr int kShortMs = 50;

class WXReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_client.connectTo(QStringLiteral("127.0.0.1"), m_server.port(), 2000));
        ASSERT_TRUE(spinUntil([&] { return m_server.connectionCount() == 1; }));
    }

    static QByteArray frame(std::uint32_t type, const QString& text) {
        return WanXiang::encodeFrame(0, type, 1, WanXiang::encodePayload(text, kPassword));
    }
    // Polls until an entry appears (at most `polls` times); the entries then.
    QStringList pollForEntry(int polls = 10) {
        for (int i = 0; i < polls && m_info.entries().isEmpty(); ++i)
            EXPECT_TRUE(m_reader.WX_ReadBuff());
        return m_info.entries();
    }
    // Polls until a window message has been posted; the time is only a guard against a hang.
    [[nodiscard]] bool pollUntilPosted() {
        const auto guard = std::chrono::steady_clock::now() + 10s;
        while (posted().isEmpty() && std::chrono::steady_clock::now() < guard)
            EXPECT_TRUE(m_reader.WX_ReadBuff());
        return !posted().isEmpty();
    }
    // The window messages the polls posted.
    QList<std::tuple<int, std::uint32_t, std::uint32_t>> posted() {
        QCoreApplication::sendPostedEvents();
        return m_target.posted;
    }

    FakeBillingServer m_server;
    TcpClient m_client;
    WanXiangInfoTable m_info;
    MessageTarget m_target;
    QStringList m_problems;
    TWX_Read m_reader{std::make_unique<TcpClientSource>(m_client),
                      m_info,
                      kPassword,
                      QStringLiteral("8081,8000804A"),
                      false,
                      [this](const QString& line) { m_problems.append(line); },
                      kPatientMs};
};

// A pause inside a header that is shorter than the time-out keeps the poll waiting.
TEST_F(WXReadTest, AHeaderSplit30msApartIsOneFrameOfOnePoll) {
    const QByteArray bytes = frame(0x8081, QStringLiteral("上机"));
    ASSERT_TRUE(m_server.send(bytes.left(9)));
    std::thread rest([&] {
        std::this_thread::sleep_for(30ms);
        m_server.send(bytes.mid(9));
    });
    EXPECT_TRUE(m_reader.WX_ReadBuff());
    rest.join();
    EXPECT_EQ(m_info.entries(), QStringList{QStringLiteral("8081-1=上机")});
    EXPECT_EQ(posted(), (QList<std::tuple<int, std::uint32_t, std::uint32_t>>{
                            {WindowMessages::kWanXiangFrame, 0x8081U, 1U}}));
}

// A header whose rest comes after the poll's time-out is kept and read whole by the next poll.
TEST_F(WXReadTest, AHeaderSplitAcrossTheTimeOutIsReadWholeByTheNextPoll) {
    const QByteArray bytes = frame(0x8081, QStringLiteral("上机"));
    ASSERT_TRUE(m_server.send(bytes.left(9)));
    m_reader.setReadTimeoutMs(kShortMs);
    EXPECT_TRUE(m_reader.WX_ReadBuff()); // nothing more comes: the poll ends at its time-out
    EXPECT_TRUE(m_info.entries().isEmpty());
    EXPECT_TRUE(posted().isEmpty());
    m_reader.setReadTimeoutMs(kPatientMs);
    ASSERT_TRUE(m_server.send(bytes.mid(9)));
    EXPECT_TRUE(m_reader.WX_ReadBuff());
    EXPECT_EQ(m_info.entries(), QStringList{QStringLiteral("8081-2=上机")});
    EXPECT_EQ(posted(), (QList<std::tuple<int, std::uint32_t, std::uint32_t>>{
                            {WindowMessages::kWanXiangFrame, 0x8081U, 2U}}));
}

TEST_F(WXReadTest, TheMagicIsFoundAgainAfterAnyDamage) {
    QByteArray absurd = WanXiang::encodeFrame(0, 0x8081, 1, QByteArray());
    absurd.replace(4, 4, QByteArray("\x01\x00\x10\x00", 4)); // 1 MiB + 1
    const struct {
        const char* name;
        QByteArray before;
        int problems;
    } cases[] = {
        {"a few stray bytes", QByteArray("\x65\xAB garbage"), 0},
        {"a 20-byte block without the magic", QByteArray(20, '\0'), 0},
        {"a length above 1 MiB", absurd, 1},
    };
    for (const auto& c : cases) {
        for (const QString& entry : m_info.entries())
            m_info.remove(entry.section(u'=', 0, 0));
        m_problems.clear();
        ASSERT_TRUE(m_server.send(c.before + frame(0x8000804A, QStringLiteral("abc"))));
        const QStringList entries = pollForEntry();
        ASSERT_EQ(entries.size(), 1) << c.name;
        EXPECT_TRUE(entries.at(0).startsWith(QStringLiteral("8000804A-"))) << c.name;
        EXPECT_TRUE(entries.at(0).endsWith(QStringLiteral("=abc"))) << c.name;
        EXPECT_EQ(m_problems.size(), c.problems) << c.name;
    }
    EXPECT_EQ(m_problems.value(0),
              QStringLiteral("WX Read : 帧头损坏，数据长度 1048577 超过上限 1048576，已丢弃"));
}

TEST_F(WXReadTest, APayloadThatComesLateIsAnnouncedWithoutText) {
    const QByteArray bytes = frame(0x8081, QStringLiteral("late"));
    ASSERT_TRUE(m_server.send(bytes.left(26)));
    // The rest of the payload never comes within a poll: the header is announced at the time-out.
    m_reader.setReadTimeoutMs(kShortMs);
    ASSERT_TRUE(pollUntilPosted());
    EXPECT_TRUE(m_info.entries().isEmpty());
    EXPECT_EQ(posted().size(), 1);
    // The late bytes do not begin a frame; the next frame is read all the same.
    m_reader.setReadTimeoutMs(kPatientMs);
    ASSERT_TRUE(m_server.send(bytes.mid(26) + frame(0x8081, QStringLiteral("next"))));
    EXPECT_EQ(pollForEntry().value(0).section(u'=', 1), QStringLiteral("next"));
}

TEST_F(WXReadTest, TheEndOfTheConnectionEndsTheLoopWhichAsksForALogin) {
    ASSERT_TRUE(m_server.send(frame(0x8081, QStringLiteral("last"))));
    m_server.hangUp();
    BackgroundTask task;
    ASSERT_TRUE(task.start(QStringLiteral("TWX_Read"),
                           [this](const BackgroundTask::Control& c) { m_reader.Execute(c); }));
    ASSERT_TRUE(spinUntil([&] { return !task.isRunning(); }));
    task.stop();
    EXPECT_EQ(m_info.entries(), QStringList{QStringLiteral("8081-1=last")});
    const auto messages = posted();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(1),
              std::make_tuple(WindowMessages::kWanXiangLogin, std::uint32_t(0), std::uint32_t(0)));
}

} // namespace
