#pragma once

#include "app/AgentUi.h"
#include "app/AppDefaults.h"
#include "app/Clock.h"
#include "app/CommandDispatcher.h"
#include "app/ImSession.h"
#include "app/MainLog.h"
#include "app/PrinterParameters.h"
#include "app/WindowMessage.h"
#include "notify/Monitor.h"
#include "print/NetworkPrinter.h"
#include "print/PageCanvas.h"
#include "print/PrinterList.h"
#include "print/PrintErrorList.h"

#include <QObject>
#include <QString>

#include <functional>

class WebSocketClient;

// The agent's state and operations without any widget: configuration, the parameter fetch,
// the IM session, the command handlers and the print pipeline. The main window owns one and
// answers its questions through AgentUi.
class Agent final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Agent)

public:
    struct Timeouts {
        int httpConnectMs = AppDefaults::kHttpConnectTimeoutMs;
        int httpTotalMs = AppDefaults::kHttpTotalTimeoutMs;
        int printerConnectMs = AppDefaults::kPrinterConnectTimeoutMs;
    };

    enum class InitResult { Quitting, ParametersMissing, Running };

    // Driver printing (MyPrint), which needs the platform's print system; throws on failure.
    using DriverPrint =
        std::function<void(const QString& prnName, const QString& info, int imageW)>;

    Agent(QString appPath, AgentUi& ui, WebSocketClient& client, const PrinterList& printers,
          const Clock& clock, Timeouts timeouts, QObject* parent = nullptr);
    ~Agent() override;

    // The start-up and re-initialisation sequence.
    InitResult InitMyApp();
    // The reaction of the main window's message hook.
    void onWindowMessage(const WindowMessageEvent& message);
    // The confirmed close: the closing line, the log saved, the printer connection closed.
    void shutdown();

    [[nodiscard]] bool MyPrintImage(const QString& PrinterIP, const QString& Info, int PrinterPort,
                                    int ImageW, int ImageH);
    void setDriverPrint(DriverPrint print) { m_driverPrint = std::move(print); }
    // MyPrint through the driver hook; throws what the driver throws.
    void MyPrint(const QString& PrnName, const QString& Info, int ImageW);

    [[nodiscard]] MainLog& log() { return m_log; }
    [[nodiscard]] const MainLog& log() const { return m_log; }
    [[nodiscard]] Monitor& monitor() { return m_monitor; }
    [[nodiscard]] ImSession& session() { return m_session; }
    [[nodiscard]] PrintErrorList& printErrors() { return m_printErrors; }
    [[nodiscard]] PageCanvas& Image1() { return m_canvas; }

    [[nodiscard]] QString PrinterID() const { return m_printerId; }
    [[nodiscard]] QString Get_PrinterInfo_URL() const { return m_printerInfoUrl; }
    [[nodiscard]] QString Close_Window() const { return m_closeWindow; }
    [[nodiscard]] QString UpdateURL() const { return m_updateUrl; }
    [[nodiscard]] const PrinterParameters& parameters() const { return m_params; }
    [[nodiscard]] QString NowPrinterName() const { return m_nowPrinterName; }

private:
    [[nodiscard]] bool readConfiguration();
    void logPrinters();
    void registerCommands();
    void networkPrint(const Command& command);
    void driverPrint(const Command& command);
    void reserved(const Command& command);

    QString m_appPath;
    AgentUi& m_ui;
    const PrinterList& m_printers;
    const Clock& m_clock;
    Timeouts m_timeouts;

    MainLog m_log;
    Monitor m_monitor;
    ImSession m_session;
    CommandDispatcher m_dispatcher;
    PageCanvas m_canvas;
    NetworkPrinter m_networkPrinter;
    PrintErrorList m_printErrors;
    DriverPrint m_driverPrint;

    QString m_printerId;
    QString m_printerInfoUrl;
    QString m_closeWindow;
    QString m_updateUrl;
    PrinterParameters m_params;
    QString m_nowPrinterName;
};
