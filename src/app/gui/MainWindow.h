#pragma once

#include "app/AgentUi.h"
#include "app/Clock.h"

#include <QMainWindow>

#include <memory>

class Agent;
class QAction;
class QLabel;
class QPlainTextEdit;
class QSystemTrayIcon;
class QtWebSocketClient;
class QtPrinterList;
class DriverPrinter;
class WindowMessageHook;
class TLogin_Form;
class TJK_Form;
class TForm4;
class TForm5;
class TForm6;
class TAboutBox;
class TForm7;
class TEditPrintDataForm;
class TSetVarForm;
class TWXLoginForm;

// The main window: the main log, the menu, the status bar and the tray icon. It owns the
// agent (all logic) and the other windows, and answers the agent's questions.
class TZEBPrinterMainForm final : public QMainWindow, public AgentUi {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZEBPrinterMainForm)

public:
    explicit TZEBPrinterMainForm(QString appPath);
    ~TZEBPrinterMainForm() override;

    [[nodiscard]] Agent& agent() { return *m_agent; }

    // Closes as a confirmed close does, without asking (SIGTERM, SIGINT).
    void closeConfirmed();

    // The named entry points; each delegates to the agent.
    void InitMyApp();
    [[nodiscard]] bool MyPrintImage(const QString& PrinterIP, const QString& Info, int PrinterPort,
                                    int ImageW, int ImageH);
    [[nodiscard]] int GetAImageFromInfo(const QString& Info, int ImageW, int ImageH);
    void MyPrint(const QString& PrnName, const QString& Info, int ImageW);

    // AgentUi
    [[nodiscard]] std::optional<QString> askPrinterId() override;
    void requestQuit() override;
    void showParameterError(const QString& text) override;
    void setStatusText(int panel, const QString& text) override;
    void restoreFromTray() override;
    [[nodiscard]] bool askReprint() override;
    void showPrintErrorList() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void createWidgets();
    void createMenu();
    void createTray();
    void createOtherWindows();
    void connectMainLog();
    void minimizeToTray();
    void FormShow();
    void FormActivate();
    void N15Click();
    void N16Click();
    void CheckBox1Click(bool checked);
    [[nodiscard]] QString memoText() const;

    QString m_appPath;
    SystemClock m_clock;
    std::unique_ptr<QtWebSocketClient> m_webSocket;
    std::unique_ptr<QtPrinterList> m_printers;
    std::unique_ptr<Agent> m_agent;
    std::unique_ptr<DriverPrinter> m_driverPrinter;
    std::unique_ptr<WindowMessageHook> m_hook;

    QPlainTextEdit* Memo1 = nullptr;
    QLabel* m_statusPanels[2] = {nullptr, nullptr};
    QSystemTrayIcon* TrayIcon1 = nullptr;
    QAction* CheckBox1 = nullptr;

    TLogin_Form* Login_Form = nullptr;
    TJK_Form* JK_Form = nullptr;
    TForm4* Form4 = nullptr;
    TForm5* Form5 = nullptr;
    TForm6* Form6 = nullptr;
    TAboutBox* AboutBox = nullptr;
    TForm7* Form7 = nullptr;
    TEditPrintDataForm* EditPrintDataForm = nullptr;
    TSetVarForm* SetVarForm = nullptr;
    TWXLoginForm* WXLoginForm = nullptr;

    bool m_shown = false;
    bool m_closing = false;
    bool m_syncingMemo = false;
    bool m_noTrayReported = false;
};
