#include "app/gui/MainWindow.h"

#include "app/Agent.h"
#include "app/gui/AboutBox.h"
#include "app/gui/LoginDialog.h"
#include "base/AppDefaults.h"
#include "base/CloseDeadline.h"
#include "gui/DesktopIntegration.h"
#include "gui/Questions.h"
#include "gui/StartupWindows.h"
#include "gui/WindowFrame.h"
#include "gui/WindowStacking.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace {

const QString kTitle = QStringLiteral("提示");

} // namespace

TZEBPrinterMainForm::TZEBPrinterMainForm(Agent& agent, StartupWindows& windows)
    : m_agent(agent) {
    setWindowTitle(AppDefaults::kBanner + u' ' + AppDefaults::kApplicationTitle +
                   QStringLiteral(" 版本：") + AppDefaults::kVersion);
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(yaHeiFont(12));
    m_desktop = new DesktopIntegration(*this, this);
    connect(m_desktop, &DesktopIntegration::trayUnavailable, this, [this] {
        m_agent.log().add(QStringLiteral("桌面没有通知区域(托盘)，窗口改为普通最小化"));
    });
    createWidgets();
    createMenu();
    connectMainLog();
    windows.add(StartupWindow::Login_Form,
                [this](QWidget* parent) { Login_Form = new TLogin_Form(parent); });
    windows.add(StartupWindow::AboutBox,
                [this](QWidget* parent) { AboutBox = new TAboutBox(parent); });
}

TZEBPrinterMainForm::~TZEBPrinterMainForm() = default;

void TZEBPrinterMainForm::createWidgets() {
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setCentralWidget(Memo1);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    for (QLabel*& panel : m_statusPanels) {
        panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(&panel - m_statusPanels));
        panel->setMinimumWidth(150); // the clock needs a little more at this font

        // Permanent: a passing message (a log that cannot be saved) never hides the clock.
        statusBar()->addPermanentWidget(panel);
    }
    // Client area 420 × 434 below the menu bar, centred on the screen.
    resize(420, 434 + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The whole menu, in its fixed order; the subsystems connect the items they carry out.
void TZEBPrinterMainForm::createMenu() {
    const auto addItem = [](QMenu* menu, const char16_t* text, const char* name) {
        QAction* action = menu->addAction(QString::fromUtf16(text));
        action->setObjectName(QLatin1String(name));
        return action;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
    addItem(file, u"播放内置声音", "N1");
    addItem(file, u"语音播放文字测试", "N18");
    file->addSeparator();
    addItem(file, u"配置文件", "N8");
    file->addSeparator();
    connect(addItem(file, u"退出", "N4"), &QAction::triggered, this, &QWidget::close);

    QMenu* functions = menuBar()->addMenu(QStringLiteral("功能"));
    addItem(functions, u"数据监控", "CheckBox1")->setCheckable(true);
    functions->addSeparator();
    addItem(functions, u"出错处理", "N13");
    addItem(functions, u"最近的小票", "RecentJobs");
    functions->addSeparator();
    addItem(functions, u"Memo 打印测试页", "N15");
    addItem(functions, u"端口打印测试", "N16");
    functions->addSeparator();
    addItem(functions, u"编辑打印数据", "N19");

    QMenu* wanxiang = menuBar()->addMenu(QStringLiteral("万象"));
    addItem(wanxiang, u"登录万象接口", "N20");

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    connect(addItem(help, u"关于...", "N6"), &QAction::triggered, this,
            [this] { (void)Stacking::execAbove(*AboutBox); });
}

// The log holds every line at once; the view shows new lines once the log has been quiet for a
// moment (kMemoQuietMs), or kMemoLatestMs after the oldest at the latest. Laying out a long line
// (a print script) and repainting the view then never delays the command that logged it, nor
// the next command when it comes right behind (a second receipt sent as the first is printed).
void TZEBPrinterMainForm::connectMainLog() {
    MainLog& log = m_agent.log();
    m_memoTimer.setSingleShot(true);
    connect(&m_memoTimer, &QTimer::timeout, this, &TZEBPrinterMainForm::showPendingLogLines);
    connect(&log, &MainLog::lineAdded, this, [this](const QString& line) {
        if (m_pendingMemoLines.isEmpty())
            m_pendingSince.start();
        m_pendingMemoLines.append(line);
        const qint64 waited = m_pendingSince.elapsed();
        m_memoTimer.start(
            static_cast<int>(std::clamp<qint64>(kMemoLatestMs - waited, 0, kMemoQuietMs)));
    });
    connect(&log, &MainLog::cleared, this, [this] {
        m_pendingMemoLines.clear();
        m_syncingMemo = true;
        Memo1->clear();
        m_syncingMemo = false;
    });
    connect(&log, &MainLog::saveFailed, this, [this](const QString& error) {
        statusBar()->showMessage(QStringLiteral("运行日志无法保存 : ") + error, 60'000);
    });
    // The operator may type into the log (a script for the test page, say); lines still on
    // their way to the view join it first, or the log would lose them.
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        if (m_syncingMemo)
            return;
        showPendingLogLines();
        m_agent.log().setText(Memo1->toPlainText());
    });
}

void TZEBPrinterMainForm::showPendingLogLines() {
    m_memoTimer.stop();
    if (m_pendingMemoLines.isEmpty())
        return;
    m_syncingMemo = true;
    Memo1->appendPlainText(m_pendingMemoLines.join(u'\n'));
    m_syncingMemo = false;
    m_pendingMemoLines.clear();
}

void TZEBPrinterMainForm::InitMyApp() {
    m_agent.InitMyApp();
}

void TZEBPrinterMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    FormShow();
    // The first activation follows the first show once the event loop runs.
    QTimer::singleShot(0, this, &TZEBPrinterMainForm::FormActivate);
}

// The subsystems' first-show duties (the chime file; the release notes of an update, modal:
// the first activation comes after they are closed).
void TZEBPrinterMainForm::FormShow() {
    m_agent.services().notifyFirstShown();
}

// InitMyApp, then the subsystems' first-activation duties (the start-up update check).
void TZEBPrinterMainForm::FormActivate() {
    InitMyApp();
    m_agent.services().notifyFirstActivated();
}

void TZEBPrinterMainForm::closeEvent(QCloseEvent* event) {
    if (m_closing) {
        event->accept();
        return;
    }
    const bool confirmed =
        Dialogs::askOkCancel(this, QStringLiteral("真的要关闭服务器吗?"), kTitle);
    // A close that came while the question was open (SIGTERM) has ended it and stands.
    if (confirmed || m_shutDown) {
        closeConfirmed();
        event->accept();
        return;
    }
    event->ignore();
    m_desktop->minimizeToTray();
}

void TZEBPrinterMainForm::closeConfirmed() {
    CloseDeadline::arm(); // a module that hangs on the way out cannot keep the process
    m_closing = true;
    if (!m_shutDown) {
        m_shutDown = true;
        m_agent.shutdown();
        m_desktop->hideTray();
    }
    endEventLoops();
}

void TZEBPrinterMainForm::endEventLoops() {
    // exit(), not quit(): quit() first asks every window to close, and one that refuses (the
    // confirm popup has no close of its own) would keep the process alive. exit() ends every
    // event loop at once, the nested ones of open dialogs too, and a dialog opened after it
    // returns at once.
    QCoreApplication::exit(0);
}

void TZEBPrinterMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        QTimer::singleShot(0, m_desktop, &DesktopIntegration::minimizeToTray);
}

std::optional<QString> TZEBPrinterMainForm::askPrinterId() {
    if (Stacking::execAbove(*Login_Form) != QDialog::Accepted)
        return std::nullopt;
    return Login_Form->printerId();
}

void TZEBPrinterMainForm::requestQuit() {
    m_closing = true;
    endEventLoops();
}

void TZEBPrinterMainForm::showParameterError(const QString& text) {
    Dialogs::tell(this, Dialogs::MessageIcon::Warning, kTitle, text);
}

void TZEBPrinterMainForm::setStatusText(int panel, const QString& text) {
    if (panel >= 0 && panel < 2)
        m_statusPanels[panel]->setText(text);
}
