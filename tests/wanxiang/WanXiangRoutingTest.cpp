// The routing of message 2015 by the dialog's three lists: main log, GIS service, IM user.

#include "WanXiangFixture.h"

#include "support/TcpSink.h"

#include <optional>

namespace {

// No billing server takes part here: frames are placed in the module's table by hand, and the
// results are read from the log, the fake GIS service and the frames sent to the IM client.
class WanXiangRoutingTest : public WanXiangFixture {
protected:
    // The IM address and port opened here come back as IMIP and IMPORT in the expected GIS
    // targets, so the two places must agree.
    WanXiangRoutingTest() {
        m_gis.setDefaultReply({200, "ok"});
        m_client.open(QStringLiteral("im.example"), 9101);
        m_client.accept();
    }

    // What the reader would have left: the text under type-number, then message 2015.
    void arrive(std::uint32_t type, const QString& text, std::uint32_t number = 3) {
        const QString name = WanXiang::typeHex(type) + u'-' + QString::number(number);
        m_module.info().store(name, text);
        m_services.router().route(WindowMessageEvent(WindowMessages::kWanXiangFrame, type, number));
    }

    // The GIS request target for `type` and the encoded text.
    static QString gisTarget(const QString& hex, const QString& encodedInfo) {
        // Both values are passed to one arg call, which replaces in a single pass. Percent
        // sequences in the encoded text, such as %26, are therefore not taken for placeholders.
        return QStringLiteral("/?HYDWID=APP1&Password=gis-pw-99&Pagename=%1&AType=%1&WXID=WX1&"
                              "IMIP=im.example&IMPORT=9101&PrintID=P7&Info=%2")
            .arg(hex, encodedInfo);
    }
};

// The lists are searched as text, with case. Type 0x4A is thus found in an entry 804A, while a
// list holding "804a" does not match 804A. Edit1 decides about GIS, Edit2 keeps a type out of the
// log, and Edit3 sends it to the IM user if a receiver is set.
TEST_F(WanXiangRoutingTest, EachListDecidesLogGisAndImForwarding) {
    const QString imFrame = QStringLiteral("MyWebSocket_Send<p>CASHIER<p>NoButtonInfo<c>");
    const struct {
        const char* name;
        std::uint32_t type;
        QString text;
        QString receiver;
        std::optional<QString> handled; // Edit1 other than the default
        bool logged;
        QString gis; // the request target, empty: none
        QString im;  // the IM frame, empty: none
    } cases[] = {
        {"GIS type, text encoded",
         0x8081,
         QStringLiteral("上机 A01&x"),
         {},
         {},
         true,
         gisTarget(QStringLiteral("8081"), QStringLiteral("%E4%B8%8A%E6%9C%BA+A01%26x")),
         {}},
        {"heartbeat answer: in no list but Edit2", 0x80008002, QString(), {}, {}, false, {}, {}},
        {"4A is found inside 804A,",
         0x4A,
         QStringLiteral("x"),
         {},
         {},
         true,
         gisTarget(QStringLiteral("4A"), QStringLiteral("x")),
         {}},
        {"a lower-case list never matches",
         0x804A,
         QStringLiteral("x"),
         {},
         QStringLiteral("804a"),
         true,
         {},
         {}},
        {"returned to the IM user",
         0x8000804A,
         QStringLiteral("abc"),
         QStringLiteral("CASHIER"),
         {},
         true,
         gisTarget(QStringLiteral("8000804A"), QStringLiteral("abc")),
         imFrame + QStringLiteral("8000804A<m>abc")},
        {"no receiver: nothing to the IM server",
         0x80008007,
         QStringLiteral("abc"),
         {},
         {},
         true,
         {},
         {}},
        {"a small type has two digits",
         0x05,
         QStringLiteral("x"),
         QStringLiteral("CASHIER"),
         QStringLiteral("05"),
         true,
         gisTarget(QStringLiteral("05"), QStringLiteral("x")),
         {}},
    };
    for (const auto& c : cases) {
        // A fresh FakeWanXiangUi supplies the default list, so an override from one case does not
        // leak into the next.
        m_ui.handled = c.handled.value_or(FakeWanXiangUi().handled);
        // Sent for every case, also with an empty name, since the receiver would otherwise stay
        // set from an earlier case.
        m_services.dispatcher().dispatch(QStringLiteral("POS1<p><c>4<c>1<c>") + c.receiver);
        // The log and the request list grow through all cases, so the sizes before the frame mark
        // where its own lines and requests begin.
        const qsizetype logSize = log().size();
        const qsizetype gisSize = m_gis.requestTargets().size();
        m_client.sent.clear();

        arrive(c.type, c.text);
        // The GIS request may still be under way when the message has been routed; the checks
        // below need its outcome.
        waitForGis();

        const QStringList lines = log().mid(logSize);
        EXPECT_EQ(lines.contains(QStringLiteral("接受万象消息 : ") + WanXiang::typeHex(c.type)),
                  c.logged)
            << c.name;
        EXPECT_EQ(m_gis.requestTargets().mid(gisSize),
                  c.gis.isEmpty() ? QStringList() : QStringList{c.gis})
            << c.name;
        EXPECT_EQ(m_client.sent, c.im.isEmpty() ? QStringList() : QStringList{c.im}) << c.name;
        EXPECT_TRUE(lines.filter(QStringLiteral("WX Send GIS : Error")).isEmpty()) << c.name;
        // The entry is removed whichever way the frame went, even for a hidden type; otherwise the
        // table would grow with every heartbeat answer.
        EXPECT_TRUE(m_module.info().entries().isEmpty()) << c.name;
    }
}

// Type 8081 is on the GIS list, yet an empty text makes no request and ends in the error report.
TEST_F(WanXiangRoutingTest, AnEmptyTextIsNotSentToGisAndIsReportedAsAFailure) {
    // A second entry gives the report something to list. The arriving frame's own entry, 8081-3,
    // is already gone from the table by then, so 8083-9 is the one shown.
    m_module.info().store(QStringLiteral("8083-9"), QStringLiteral("other frame"));
    arrive(0x8081, QString());
    EXPECT_TRUE(m_gis.requestTargets().isEmpty());
    const QStringList lines = log();
    EXPECT_EQ(lines.mid(lines.size() - 4),
              (QStringList{QStringLiteral("WX Send GIS : Error"), QStringLiteral("AType : 8081"),
                           QStringLiteral("WX_Info : 8083-9=other frame"), QString()}));
    // The monitor hears of it even while it is off.
    const QStringList monitor = m_services.monitor().lines();
    ASSERT_EQ(monitor.size(), 2);
    EXPECT_TRUE(monitor.at(0).endsWith(QStringLiteral("   WX Send GIS : Error")));
    EXPECT_TRUE(monitor.at(1).endsWith(QStringLiteral("   AWX_Info : ")));
}

// One frame leads to two requests but one error line, so the second try is part of the same
// delivery and is not reported separately.
TEST_F(WanXiangRoutingTest, AGisServiceThatIsDownIsTriedTwiceThenReportedAndRoutingGoesOn) {
    m_gis.setDefaultReply({500, "down"});
    arrive(0x8081, QStringLiteral("first"));
    waitForGis();
    EXPECT_EQ(m_gis.requestTargets().size(), 2);
    EXPECT_EQ(log().filter(QStringLiteral("WX Send GIS : Error")).size(), 1);
    EXPECT_TRUE(m_module.info().entries().isEmpty());

    // Nobody listens at all: the same report.
    PrinterParameters params = m_services.config().parameters;
    // Changes are made to a copy and put in force by setConfig; `params` keeps the working values
    // for the way back.
    AgentConfig config = m_services.config();
    const RefusedPort refused;
    config.parameters.GIS_Port = QString::number(refused.port());
    m_services.setConfig(config);
    arrive(0x8081, QStringLiteral("nobody"));
    waitForGis();
    // A refused connection adds one more error line, just as the 500 reply did.
    EXPECT_EQ(log().filter(QStringLiteral("WX Send GIS : Error")).size(), 2);

    // The next frame is routed as usual once the service is back.
    config.parameters = params;
    m_services.setConfig(config);
    m_gis.setDefaultReply({200, "ok"});
    m_services.dispatcher().dispatch(QStringLiteral("POS1<p><c>4<c>1<c>CASHIER"));
    m_client.sent.clear();
    arrive(0x8000804A, QStringLiteral("second"));
    waitForGis();
    // Two requests came from the 500 replies and one from the last frame; those to the refused
    // port never reached this server.
    EXPECT_EQ(m_gis.requestTargets().size(), 3);
    EXPECT_EQ(m_client.sent.size(), 1);
    EXPECT_EQ(log().filter(QStringLiteral("WX Send GIS : Error")).size(), 2);
}

TEST_F(WanXiangRoutingTest, TheMonitorShowsTheTableAndWhatWasForwarded) {
    m_services.monitor().setOn(true);
    m_services.dispatcher().dispatch(QStringLiteral("POS1<p><c>4<c>1<c>CASHIER"));
    arrive(0x8000804A, QStringLiteral("abc"));
    QStringList shown;
    // Monitor lines carry a prefix that ends in three spaces, which is cut off here. The table's
    // entries have no such prefix and are kept whole.
    for (const QString& line : m_services.monitor().lines())
        shown.append(line.contains(QStringLiteral("   ")) ? line.section(QStringLiteral("   "), 1)
                                                          : line);
    // The table comes first and still holds the frame, so it is shown before the entry is taken
    // out.
    EXPECT_EQ(shown.mid(0, 4),
              (QStringList{QStringLiteral("WX_Info_List :"), QStringLiteral("8000804A-3=abc"),
                           QStringLiteral("WX Accept AType : 0x8000804A"),
                           QStringLiteral("WX Accept Info : abc")}));
    EXPECT_TRUE(shown.contains(QStringLiteral("AcceptName : CASHIER")));
    EXPECT_TRUE(shown.contains(QStringLiteral("WX AType : 0x8000804A")));
    EXPECT_TRUE(shown.contains(QStringLiteral("WX Info : abc")));
}

// Unlike the other types, the confirmation leaves its entry in the table. The heartbeat starts
// from the message alone, without a connection in this test.
TEST_F(WanXiangRoutingTest, TheLoginConfirmationKeepsItsEntryAndStartsTheHeartbeat) {
    arrive(WanXiang::kLoginConfirmed, QStringLiteral("welcome"), 4);
    EXPECT_EQ(log().last(), QStringLiteral("登录万象计费服务器 成功"));
    EXPECT_EQ(m_module.info().entries(), QStringList{QStringLiteral("80008001-4=welcome")});
    EXPECT_TRUE(m_module.heartbeatOn());
}

} // namespace
