#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

class Agent;
class DesktopIntegration;
class QLabel;
class QPlainTextEdit;
class StartupWindows;
class TAboutBox;
class TLogin_Form;

// The main window: the main log, the menu (whose items the subsystems connect to), the status
// bar and, through the desktop integration, the tray. It runs InitMyApp at its first
// activation and the agent's shutdown at the confirmed close.
class TZEBPrinterMainForm final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZEBPrinterMainForm)

public:
    // `agent` must outlive the window; the printer-ID dialog and the About box are created
    // through `windows` with the others.
    TZEBPrinterMainForm(Agent& agent, StartupWindows& windows);
    ~TZEBPrinterMainForm() override;

    [[nodiscard]] DesktopIntegration& desktop() { return *m_desktop; }

    // Closes as a confirmed close does, without asking (SIGTERM, SIGINT): the agent's shutdown
    // once, then every event loop ends, whatever dialog is open. A second call while closing
    // ends the event loops again and does nothing else. Arms the CloseDeadline.
    void closeConfirmed();
    // True once the window is closing or the application was asked to end; the main event
    // loop is then not (or no longer) to run.
    [[nodiscard]] bool isClosing() const { return m_closing; }
    void InitMyApp();

    // The printer-ID dialog, modal; nullopt when it was not closed with "确定".
    [[nodiscard]] std::optional<QString> askPrinterId();
    // Ends the application once control is back in the event loop, without the question.
    void requestQuit();
    void showParameterError(const QString& text);
    // Panel 0: download status, panel 1: clock.
    void setStatusText(int panel, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void createWidgets();
    void createMenu();
    void connectMainLog();
    void showPendingLogLines();
    static constexpr qint64 kMemoQuietMs = 30;
    static constexpr qint64 kMemoLatestMs = 250;
    void FormShow();
    void FormActivate();
    void endEventLoops();

    Agent& m_agent;
    DesktopIntegration* m_desktop = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* m_statusPanels[2] = {nullptr, nullptr};
    TLogin_Form* Login_Form = nullptr;
    TAboutBox* AboutBox = nullptr;

    bool m_shown = false;
    bool m_closing = false;
    bool m_shutDown = false;
    bool m_syncingMemo = false;
    QStringList m_pendingMemoLines; // in the main log, not yet in Memo1
    QTimer m_memoTimer;             // shows them once the log is quiet
    QElapsedTimer m_pendingSince;   // since the oldest of them
};
