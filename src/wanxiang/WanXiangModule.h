#pragma once

#include "base/BackgroundTask.h"
#include "base/ReconnectPacing.h"
#include "base/TcpClient.h"
#include "session/AgentModule.h"
#include "wanxiang/DropTally.h"
#include "wanxiang/GisForwarder.h"
#include "wanxiang/PendingFrames.h"
#include "wanxiang/WanXiangFrameReader.h"
#include "wanxiang/WanXiangInfoTable.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

struct Command;
class TWX_Read;
class WanXiangUi;

// The billing link: logs in to the billing server with the company token (message 2024), keeps
// the link alive (WXHeartDog), sends billing commands for IM users (command 4), and routes what
// the reader thread receives (message 2015) to the main log, the GIS service and an IM user.
// Everything but the reader and the GIS requests runs on the user-interface thread, which never
// waits for a read or a GIS answer: a stop request returns at once and the reader ends on its
// own; where the connection must go at once, its socket is shut down first, which ends the
// read under way, and the reader is joined before the connection is released.
class WanXiangModule final : public AgentModule {
public:
    static constexpr int kHeartbeatMs = 30'000;
    static constexpr int kMaxLoginAttempts = 5;

    struct Options {
        // The user-interface thread waits this long at most for a connection.
        int connectTimeoutMs = 20'000;
        int readTimeoutMs = 50;
        // The pause before the one repetition of a failed GIS request.
        int gisRetryDelayMs = 1000;
        // A header or payload still trickling in after this long counts as not come in time.
        int maxReadMs = WanXiangFrameReader::kMaxReadMs;
        // A connection that stays up this long after its login counts as working.
        int lastingConnectionMs = 10'000;
        // The pauses before logging in again after connections that ended sooner.
        int firstReconnectPauseMs = 1000;
        int maxReconnectPauseMs = 30'000;
        // How long the drops of a bound are gathered into one log line.
        int dropReportDelayMs = 1000;
    };

    // `ui` must outlive the module.
    WanXiangModule(SessionServices& services, WanXiangUi& ui, Options options);
    WanXiangModule(SessionServices& services, WanXiangUi& ui)
        : WanXiangModule(services, ui, Options{}) {}
    ~WanXiangModule() override;

    void shuttingDown() override;

    // One frame with the text `Info` (may be empty), enciphered with `Password`; true when it
    // was written. The token never appears in the monitor lines.
    bool WX_Send(const QString& Info, const QString& Password, std::uint32_t AType,
                 std::uint32_t wxID);
    // Connects the current client and sends the login frame.
    bool WX_Login(const QString& token, const QString& password, const QString& JfIP,
                  const QString& JfPort, std::uint32_t wxID);
    // The reaction to message 2024 with first parameter `p`.
    void loginProcedure(std::uint32_t p);
    // The reaction to message 2015: type `AType`, poll counter `number`.
    void routeFrame(std::uint32_t AType, std::uint32_t number);
    // The GIS request: queued for the GIS thread, which sends it (and once more after a pause
    // when it fails) and reports a failure with the lines of the routing. False, and nothing
    // queued, for an empty text.
    bool WX_GIS_Exec(const QString& AType, const QString& Info);
    // WXHeartDogTimer: the heartbeat.
    void WXHeartDogTimer();
    // N20Click: "登录万象接口".
    void N20Click();

    [[nodiscard]] bool isConnected() const { return WanXiang && WanXiang->isConnected(); }
    [[nodiscard]] bool heartbeatOn() const { return WXHeartDog.isActive(); }
    [[nodiscard]] bool readerRunning() const { return m_readerTask.isRunning(); }
    [[nodiscard]] std::uint32_t frameCounter() const { return WX_ANum; }
    [[nodiscard]] int loginAttempts() const { return WX_LoginCS; }
    [[nodiscard]] QString acceptName() const { return WX_AcceptInfo_IM_Name; }
    [[nodiscard]] WanXiangInfoTable& info() { return WX_Info; }
    // A GIS request waits or is under way.
    [[nodiscard]] bool gisBusy() const { return m_gis.busy(); }
    // The pause before the next login while connections end soon after their login, else 0.
    [[nodiscard]] int reconnectPauseMs() const { return m_pacing.pauseMs(); }

private:
    void command4(const Command& command);
    // Steps 2 to 9 of the login procedure: one attempt.
    void attempt(std::uint32_t p);
    // After the reader of a connection ended: true when the next login waits (paced).
    [[nodiscard]] bool pauseBeforeReconnecting();
    void connectionLasted();
    // A line of the routine of each attempt, left out while reconnections are paced.
    void logRoutine(const QString& line);
    void loginConfirmed();
    void WanXiang1Status(unsigned generation, TcpClient::Status status, const QString& text);
    void startReader();
    void stopReader();
    void releaseConnection();
    void createClient();
    void showSent(const QString& Info, std::uint32_t AType, const QByteArray& payload,
                  const QByteArray& frame);
    void reportGisFailure(const QString& hex, const QString& shownText);
    // The GIS request's URL with `password` as the "Password" value.
    [[nodiscard]] QString gisUrl(const QString& AType, const QString& password,
                                 const QString& Info) const;
    // Runs `call` on the user-interface thread: at once when already there, else queued.
    void onUiThread(std::function<void()> call);
    // Runs a drop report on the user-interface thread a moment later, also when already there:
    // the report gathers the drops until then.
    void reportDropsLater(std::function<void()> report);
    // A tally whose reports go through reportDropsLater() into the main log.
    [[nodiscard]] DropTally dropTally(QString line);

    WanXiangUi& m_ui;
    Options m_options;
    QObject m_uiThread; // receives the queued calls of the reader's and the GIS thread
    DropTally m_textsDropped;
    DropTally m_framesDropped;
    DropTally m_gisDropped;
    std::unique_ptr<TcpClient> WanXiang;
    unsigned m_generation = 0; // of the current client, so late reports of an old one are told
    std::uint32_t WX_ANum = 0;
    int WX_LoginCS = 0;
    WanXiangInfoTable WX_Info;
    PendingFrames m_pendingFrames;
    std::unique_ptr<TWX_Read> MyWXThread;
    BackgroundTask m_readerTask;
    GisForwarder m_gis;
    ReconnectPacing m_pacing;
    QTimer m_reconnectTimer;         // the paced login
    QTimer m_lastingTimer;           // the current connection counts as working
    bool m_readerStarted = false;    // a reader started whose end is still to come
    bool m_connectionLasted = false; // the current connection counts as working
    bool m_restartRequested = false; // the reader was asked to stop for a new login
    QString WX_AcceptInfo_IM_Name;
    QString APP_PageName;
    QTimer WXHeartDog;
    bool m_shuttingDown = false;
};
