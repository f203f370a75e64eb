/*
 * Connects the notification module to the program around it: builds the module, hands over
 * callbacks that create its three windows, wires the menu items, and answers the module's
 * questions and the session's modal notices with dialogs. Form5 and Form7 are filled only when
 * their callbacks run, so showModalNotice, which dereferences Form5, may be called only after
 * that.
 */
#include "notify/gui/NotifySubsystem.h"

#include "gui/Questions.h"
#include "gui/StartupWindows.h"
#include "gui/WindowStacking.h"
#include "notify/gui/ConfirmPopup.h"
#include "notify/gui/MonitorWindow.h"
#include "notify/gui/TimedPopup.h"
#include "session/SessionServices.h"

#include <QAction>
#include <QMainWindow>

// m_voice and m_chime must stay declared ahead of m_module and the windows after it: members are
// built in that order, so the module gets finished players, and destroyed in reverse, so Form5
// goes before the popup state it refers to.
NotifySubsystem::NotifySubsystem(SessionServices& services, const WindowHost& host,
                                 WebSocketClientFactory pushClients)
    : m_host(host)
    , m_services(services)
    , m_module(services, *this, m_voice, m_chime, std::move(pushClients)) {
    services.setNoticeDisplay(this);
    Monitor& monitor = services.monitor();
    host.windows.add(StartupWindow::JK_Form, [this, &monitor](QWidget* parent) {
        JK_Form.reset(new TJK_Form(monitor, parent));
    });
    host.windows.add(StartupWindow::Form5, [this](QWidget* parent) {
        Form5.reset(new TForm5(m_module.timedPopup(), parent));
    });
    host.windows.add(StartupWindow::Form7, [this](QWidget* parent) {
        Form7.reset(new TForm7(
            m_module.confirmList(), [this](quint64 id) { m_module.push(id); }, parent));
    });

    // triggered fires for the operator's click but not for setChecked, so the item and the monitor
    // can follow each other without a loop.
    QAction& checkBox1 = host.menuItem("CheckBox1");
    QObject::connect(&checkBox1, &QAction::triggered, &monitor, &Monitor::setOn);
    QObject::connect(&monitor, &Monitor::switched, &checkBox1, &QAction::setChecked);
    QObject::connect(&host.menuItem("N1"), &QAction::triggered, &host.mainWindow,
                     [this] { N1Click(); });
    QObject::connect(&host.menuItem("N18"), &QAction::triggered, &host.mainWindow,
                     [this] { N18Click(); });
}

NotifySubsystem::~NotifySubsystem() {
    // Another display may have been set since; only this object's own registration is withdrawn.
    if (m_services.noticeDisplay() == this)
        m_services.setNoticeDisplay(nullptr);
}

void NotifySubsystem::showModalNotice(const QString& text) {
    TimedPopupState& state = m_module.timedPopup();
    state.prepare(text, QStringLiteral("0")); // 0: no countdown
    // Modal before the state shows it: a window's modality changes only while it is hidden.
    Form5->setWindowModality(Qt::ApplicationModal);
    state.show();
    (void)Stacking::execAbove(*Form5.get());
    // TForm5::follow passes isModal() on as the wish to take the focus, so a window left modal
    // would make the next timed popup take it.
    Form5->setWindowModality(Qt::NonModal);
}

bool NotifySubsystem::askVoiceSetup() {
    return Dialogs::askOkCancel(&m_host.mainWindow,
                                QStringLiteral("文字语音播放失败，系统没有声音驱动，现在安装吗？"),
                                QStringLiteral("错误"));
}

bool NotifySubsystem::askPushConfirmation(const QString& text) {
    return Dialogs::askOkCancel(Form7.get(), text);
}

void NotifySubsystem::showPushFailed() {
    Dialogs::tell(Form7.get(), Dialogs::MessageIcon::Warning, m_host.mainWindow.windowTitle(),
                  QStringLiteral("推送消息失败"));
}

void NotifySubsystem::N1Click() {
    QString error;
    if (!m_module.PlayBuiltInSound(&error))
        Dialogs::tell(&m_host.mainWindow, Dialogs::MessageIcon::Critical,
                      m_host.mainWindow.windowTitle(), error);
}

void NotifySubsystem::N18Click() {
    const QString preset = QStringLiteral("文字语音播放测试");
    const std::optional<QString> answer = Dialogs::askText(
        &m_host.mainWindow, QStringLiteral("输入"), QStringLiteral("要播放文字"), preset);
    // Cancelling leaves the preset text, which is spoken too.
    m_module.PlayVoice(answer.value_or(preset));
}
