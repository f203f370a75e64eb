#include "app/gui/MainWindow.h"

#include "app/Agent.h"
#include "app/AppDefaults.h"
#include "app/gui/AboutBox.h"
#include "app/gui/LoginDialog.h"
#include "app/gui/WindowFrame.h"
#include "app/MyFunctions.h"
#include "app/QtWebSocketClient.h"
#include "app/WindowMessage.h"
#include "editor/gui/ConfigEditor.h"
#include "editor/gui/EditPrintDataForm.h"
#include "editor/gui/SetVarForm.h"
#include "notify/gui/ConfirmPopup.h"
#include "notify/gui/MonitorWindow.h"
#include "notify/gui/TimedPopup.h"
#include "print/gui/DriverPrinter.h"
#include "print/gui/PrintErrorDialog.h"
#include "print/gui/QtPrinterList.h"
#include "wanxiang/gui/WXLoginForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

const QString kTitle = QStringLiteral("提示");

QMessageBox::StandardButton askOkCancel(QWidget* parent, const QString& text) {
    return QMessageBox::question(parent, kTitle, text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok);
}

} // namespace

TZEBPrinterMainForm::TZEBPrinterMainForm(QString appPath)
    : m_appPath(std::move(appPath))
    , m_webSocket(std::make_unique<QtWebSocketClient>())
    , m_printers(std::make_unique<QtPrinterList>()) {
    setWindowTitle(AppDefaults::kBanner + u' ' + QStringLiteral("ZEB通用前端服务器 版本：") +
                   AppDefaults::kVersion);
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(yaHeiFont(12));

    m_agent = std::make_unique<Agent>(m_appPath, *this, *m_webSocket, *m_printers, m_clock,
                                      Agent::Timeouts{});
    m_driverPrinter =
        std::make_unique<DriverPrinter>(m_agent->Image1(), m_agent->log(), *m_printers);
    m_agent->setDriverPrint([this](const QString& name, const QString& info, int width) {
        MyPrint(name, info, width);
    });
    createWidgets();
    createMenu();
    createTray();
    connectMainLog();
    m_hook = std::make_unique<WindowMessageHook>(
        [this](const WindowMessageEvent& message) { m_agent->onWindowMessage(message); });
    qApp->installEventFilter(m_hook.get());
    WindowMessages::setMainWindow(this);
    createOtherWindows();
}

TZEBPrinterMainForm::~TZEBPrinterMainForm() {
    WindowMessages::setMainWindow(nullptr);
    qApp->removeEventFilter(m_hook.get());
}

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

        statusBar()->addWidget(panel);
    }
    // Client area 420 × 434 below the menu bar, centred on the screen.
    resize(420, 434 + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TZEBPrinterMainForm::createMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件"));
    file->addAction(QStringLiteral("播放内置声音"))->setObjectName(QStringLiteral("N1"));
    file->addAction(QStringLiteral("语音播放文字测试"))->setObjectName(QStringLiteral("N18"));
    file->addSeparator();
    QAction* N8 = file->addAction(QStringLiteral("配置文件"));
    N8->setObjectName(QStringLiteral("N8"));
    connect(N8, &QAction::triggered, this, [this] { Form6->show(); });
    file->addSeparator();
    QAction* N4 = file->addAction(QStringLiteral("退出"));
    N4->setObjectName(QStringLiteral("N4"));
    connect(N4, &QAction::triggered, this, &QWidget::close);

    QMenu* functions = menuBar()->addMenu(QStringLiteral("功能"));
    CheckBox1 = functions->addAction(QStringLiteral("数据监控"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setCheckable(true);
    connect(CheckBox1, &QAction::triggered, this, &TZEBPrinterMainForm::CheckBox1Click);
    functions->addSeparator();
    QAction* N13 = functions->addAction(QStringLiteral("出错处理"));
    N13->setObjectName(QStringLiteral("N13"));
    connect(N13, &QAction::triggered, this, &TZEBPrinterMainForm::showPrintErrorList);
    functions->addSeparator();
    QAction* N15 = functions->addAction(QStringLiteral("Memo 打印测试页"));
    N15->setObjectName(QStringLiteral("N15"));
    connect(N15, &QAction::triggered, this, &TZEBPrinterMainForm::N15Click);
    QAction* N16 = functions->addAction(QStringLiteral("端口打印测试"));
    N16->setObjectName(QStringLiteral("N16"));
    connect(N16, &QAction::triggered, this, &TZEBPrinterMainForm::N16Click);
    functions->addSeparator();
    QAction* N19 = functions->addAction(QStringLiteral("编辑打印数据"));
    N19->setObjectName(QStringLiteral("N19"));
    connect(N19, &QAction::triggered, this, [this] { EditPrintDataForm->show(); });

    QMenu* wanxiang = menuBar()->addMenu(QStringLiteral("万象"));
    QAction* N20 = wanxiang->addAction(QStringLiteral("登录万象接口"));
    N20->setObjectName(QStringLiteral("N20"));
    connect(N20, &QAction::triggered, this, [this] { WXLoginForm->show(); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    QAction* N6 = help->addAction(QStringLiteral("关于..."));
    N6->setObjectName(QStringLiteral("N6"));
    connect(N6, &QAction::triggered, this, [this] { AboutBox->exec(); });
}

void TZEBPrinterMainForm::createTray() {
    TrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("TORVEK-Print"));
    connect(TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
                    restoreFromTray();
            });
}

void TZEBPrinterMainForm::createOtherWindows() {
    // Created once, in this order, and then only shown and hidden.
    Login_Form = new TLogin_Form(this);
    JK_Form = new TJK_Form(m_agent->monitor(), this);
    Form4 = new TForm4(
        m_agent->printErrors(),
        [this](const QString& ip, const QString& info, int port, int width, int height) {
            return MyPrintImage(ip, info, port, width, height);
        },
        this);
    Form5 = new TForm5(this);
    Form6 = new TForm6(this);
    AboutBox = new TAboutBox(this);
    Form7 = new TForm7(this);
    EditPrintDataForm = new TEditPrintDataForm(this);
    SetVarForm = new TSetVarForm(this);
    WXLoginForm = new TWXLoginForm(this);
    connect(&m_agent->monitor(), &Monitor::switched, CheckBox1, &QAction::setChecked);
}

void TZEBPrinterMainForm::connectMainLog() {
    MainLog& log = m_agent->log();
    connect(&log, &MainLog::lineAdded, this, [this](const QString& line) {
        m_syncingMemo = true;
        Memo1->appendPlainText(line);
        m_syncingMemo = false;
    });
    connect(&log, &MainLog::cleared, this, [this] {
        m_syncingMemo = true;
        Memo1->clear();
        m_syncingMemo = false;
    });
    connect(&log, &MainLog::saveFailed, this, [this](const QString& error) {
        statusBar()->showMessage(QStringLiteral("运行日志无法保存 : ") + error, 60'000);
    });
    // The operator may type into the log (a script for the test page, say).
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_syncingMemo)
            m_agent->log().setText(Memo1->toPlainText());
    });
}

QString TZEBPrinterMainForm::memoText() const {
    return m_agent->log().text();
}

void TZEBPrinterMainForm::InitMyApp() {
    m_agent->InitMyApp();
}

bool TZEBPrinterMainForm::MyPrintImage(const QString& PrinterIP, const QString& Info,
                                       int PrinterPort, int ImageW, int ImageH) {
    return m_agent->MyPrintImage(PrinterIP, Info, PrinterPort, ImageW, ImageH);
}

int TZEBPrinterMainForm::GetAImageFromInfo(const QString& Info, int ImageW, int ImageH) {
    const RenderResult result = m_agent->Image1().render(Info, ImageW, ImageH);
    if (!result.ok())
        m_agent->log().add(result.failureLine);
    return result.pageHeight;
}

void TZEBPrinterMainForm::MyPrint(const QString& PrnName, const QString& Info, int ImageW) {
    m_driverPrinter->MyPrint(PrnName, Info, ImageW);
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

void TZEBPrinterMainForm::FormShow() {
    // The chime file and the release notes of an update come with their own parts.
}

void TZEBPrinterMainForm::FormActivate() {
    InitMyApp();
}

void TZEBPrinterMainForm::closeEvent(QCloseEvent* event) {
    if (m_closing) {
        event->accept();
        return;
    }
    if (askOkCancel(this, QStringLiteral("真的要关闭服务器吗?")) == QMessageBox::Ok) {
        closeConfirmed();
        event->accept();
        return;
    }
    event->ignore();
    minimizeToTray();
}

void TZEBPrinterMainForm::closeConfirmed() {
    if (m_closing)
        return;
    m_closing = true;
    m_agent->shutdown();
    TrayIcon1->hide();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void TZEBPrinterMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        QTimer::singleShot(0, this, &TZEBPrinterMainForm::minimizeToTray);
}

void TZEBPrinterMainForm::minimizeToTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a notification area a hidden window could not be brought back.
        if (!m_noTrayReported) {
            m_noTrayReported = true;
            m_agent->log().add(QStringLiteral("桌面没有通知区域(托盘)，窗口改为普通最小化"));
        }
        if (!isMinimized())
            showMinimized();
        return;
    }
    hide();
    setWindowState(windowState() | Qt::WindowMinimized);
    TrayIcon1->show();
    TrayIcon1->showMessage(windowTitle(), QStringLiteral("TORVEK-Print"));
}

void TZEBPrinterMainForm::restoreFromTray() {
    TrayIcon1->hide();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
    raise();
    activateWindow();
}

std::optional<QString> TZEBPrinterMainForm::askPrinterId() {
    if (Login_Form->exec() != QDialog::Accepted)
        return std::nullopt;
    return Login_Form->printerId();
}

void TZEBPrinterMainForm::requestQuit() {
    m_closing = true;
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void TZEBPrinterMainForm::showParameterError(const QString& text) {
    QMessageBox::warning(this, kTitle, text);
}

void TZEBPrinterMainForm::setStatusText(int panel, const QString& text) {
    if (panel >= 0 && panel < 2)
        m_statusPanels[panel]->setText(text);
}

bool TZEBPrinterMainForm::askReprint() {
    return askOkCancel(this, QStringLiteral("打印出错!打开重复打印吗?")) == QMessageBox::Ok;
}

void TZEBPrinterMainForm::showPrintErrorList() {
    Form4->exec();
}

void TZEBPrinterMainForm::CheckBox1Click(bool checked) {
    m_agent->monitor().setOn(checked);
}

void TZEBPrinterMainForm::N15Click() {
    QString script = memoText();
    ReplaceSubStr(script, QStringLiteral("\n"), QString(), true);
    ReplaceSubStr(script, QStringLiteral("\r"), QString(), true);
    try {
        MyPrint(QString(), script, 10000);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

void TZEBPrinterMainForm::N16Click() {
    bool ok = false;
    const QString answer = QInputDialog::getText(
        this, QStringLiteral("输入"), QStringLiteral("IP:Port"), QLineEdit::Normal, QString(), &ok);
    if (!ok || answer.isEmpty())
        return;
    const QString address = GetFieldStr(answer, QStringLiteral(":"), 1);
    const QString portText = GetFieldStr(answer, QStringLiteral(":"), 2);
    std::int32_t port = 0;
    if (!tryStrToInt(portText, port)) {
        QMessageBox::critical(this, windowTitle(),
                              QStringLiteral("''%1'' is not a valid integer value").arg(portText));
        return;
    }
    [[maybe_unused]] const bool printed = MyPrintImage(address, memoText(), port, 800, 10000);
}
