#pragma once

#include "support/EventLoop.h"

#include <functional>

#include "FakeBillingServer.h"

#include "base/WindowMessage.h"
#include "session/WindowMessageRouter.h"
#include "support/LocalHttpServer.h"
#include "support/ModuleFixture.h"
#include "wanxiang/WanXiangFrame.h"
#include "wanxiang/WanXiangModule.h"
#include "wanxiang/WanXiangUi.h"

#include <QCoreApplication>
#include <QThread>

#include <tuple>

// Stands in for the main window: records every posted window message and, when given a
// router, routes it as the main window's hook does.
class MessageTarget final : public QObject {
public:
    explicit MessageTarget(const WindowMessageRouter* router = nullptr)
        : m_router(router) {
        WindowMessages::setMainWindow(this);
    }
    ~MessageTarget() override { WindowMessages::setMainWindow(nullptr); }
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    bool event(QEvent* event) override {
        if (event->type() != WindowMessageEvent::eventType())
            return QObject::event(event);
        const auto& message = *static_cast<WindowMessageEvent*>(event);
        posted.append({message.number(), message.wParam(), message.lParam()});
        if (m_router != nullptr)
            m_router->route(message);
        return true;
    }

    QList<std::tuple<int, std::uint32_t, std::uint32_t>> posted;

private:
    const WindowMessageRouter* m_router;
};

// Runs the event loop until `done` holds; the time is only a guard against a hang.
inline bool spinUntil(const std::function<bool()>& done, int guardMs = 20'000) {
    return spinEventLoopUntil(done, guardMs);
}

// The dialog's part: the default lists, "维持连接" checked, and the answer to "登录".
class FakeWanXiangUi final : public WanXiangUi {
public:
    QString handledTypes() const override { return handled; }
    QString hiddenTypes() const override { return hidden; }
    QString returnedTypes() const override { return returned; }
    bool keepAlive() const override { return keep; }
    bool askLogin(bool connected) override {
        shownConnected.append(connected);
        return answer;
    }

    QString handled = QStringLiteral("8081,80008003,8000804C,8083,80008009,804A,8000804A,8082,"
                                     "8084,8062,8086,80008041,80008004,80008005");
    QString hidden = QStringLiteral("80008002");
    QString returned = QStringLiteral("80008007,8000804A");
    bool keep = true;
    bool answer = true;
    QList<bool> shownConnected;
};

// The billing module on the services of a module test, against a local billing server and a
// local GIS service; the parameter reply names both.
class WanXiangFixture : public ModuleFixture {
protected:
    static constexpr std::uint32_t kClient = 7;
    inline static const QString kToken = QStringLiteral("tok-secret-42");
    inline static const QString kPassword = QStringLiteral("k3y!pass");
    inline static const QString kGisPassword = QStringLiteral("gis-pw-99");

    // Short pauses; no connection of a test lasts long enough to count as working.
    static WanXiangModule::Options testOptions() {
        return {.connectTimeoutMs = 2000,
                .readTimeoutMs = 50,
                .gisRetryDelayMs = 10,
                .lastingConnectionMs = 60'000,
                .firstReconnectPauseMs = 20,
                .maxReconnectPauseMs = 80,
                .dropReportDelayMs = 20};
    }

    // `host`: the billing server's address, on which m_server listens (127.0.0.1 or ::1).
    explicit WanXiangFixture(const WanXiangModule::Options& options = testOptions(),
                             const QString& host = QStringLiteral("127.0.0.1"))
        : m_server(0, {.ipv6 = host.contains(u':')})
        , m_module(m_services, m_ui, options) {
        configure(QString::number(m_server.port()), host);
    }

    void configure(const QString& port, const QString& host = QStringLiteral("127.0.0.1")) {
        AgentConfig config;
        config.PrinterID = QStringLiteral("P7");
        PrinterParameters& p = config.parameters;
        p.status = QStringLiteral("ok");
        p.PrinterID = QStringLiteral("P7");
        p.IP = QStringLiteral("im.example");
        p.Port = 9101;
        p.WX_ID = QStringLiteral("WX1");
        p.WX_IP = host;
        p.WX_Port = port;
        p.WX_CSID = kClient;
        p.WX_Token = kToken;
        p.WX_Password = kPassword;
        p.APP_ID = QStringLiteral("APP1");
        p.APP_MM = kGisPassword;
        p.GIS_IP = QStringLiteral("127.0.0.1");
        p.GIS_Port = QString::number(m_gis.port());
        m_services.setConfig(config);
    }

    // A frame as the server sends it, its text enciphered with the link's password.
    static QByteArray serverFrame(std::uint32_t type, const QString& text,
                                  std::uint32_t counter = 1) {
        return WanXiang::encodeFrame(0, type, counter, WanXiang::encodePayload(text, kPassword));
    }
    // The frame at `offset` of what connection `connection` delivered.
    WanXiang::FrameHeader sentHeader(int connection, qsizetype offset) const {
        return WanXiang::decodeHeader(m_server.received(connection).constData() + offset);
    }
    bool logHas(const QString& line) const { return log().contains(line); }
    int countInLog(const QString& line) const { return int(log().count(line)); }
    // Runs the event loop until connection `connection` has delivered `count` bytes.
    bool spinUntilBytes(int connection, qsizetype count) {
        return spinUntil([&] { return m_server.received(connection).size() >= count; });
    }
    // Waits until the GIS thread has sent what was queued and its reports are in.
    void waitForGis() {
        ASSERT_TRUE(spinUntil([&] { return !m_module.gisBusy(); }));
        QCoreApplication::sendPostedEvents();
    }
    // Logs in and waits until the server has the login frame.
    void logIn() {
        const int connection = m_server.connectionCount();
        m_module.loginProcedure(1);
        ASSERT_TRUE(m_module.readerRunning());
        ASSERT_TRUE(m_server.waitForBytes(connection, 20));
    }
    void confirmLogin() {
        ASSERT_TRUE(m_server.send(serverFrame(WanXiang::kLoginConfirmed, QStringLiteral("ok"))));
        ASSERT_TRUE(spinUntil([&] { return logHas(QStringLiteral("登录万象计费服务器 成功")); }));
    }

    FakeBillingServer m_server;
    LocalHttpServer m_gis;
    FakeWanXiangUi m_ui;
    MessageTarget m_target{&m_services.router()};
    // Short pauses; no connection of a test lasts long enough to count as working.
    WanXiangModule m_module{m_services,
                            m_ui,
                            {.connectTimeoutMs = 2000,
                             .readTimeoutMs = 50,
                             .gisRetryDelayMs = 10,
                             .lastingConnectionMs = 60'000,
                             .firstReconnectPauseMs = 20,
                             .maxReconnectPauseMs = 80}};
};
