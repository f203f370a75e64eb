/*
 * Shows the update module's question and release notes, by handing itself to that module as its
 * UpdateUi.
 */
#include "update/gui/UpdateSubsystem.h"

#include "gui/Questions.h"
#include "session/NoticeDisplay.h"
#include "session/SessionServices.h"

#include <QMainWindow>

UpdateSubsystem::UpdateSubsystem(SessionServices& services, const WindowHost& host)
    : m_host(host)
    , m_services(services)
    , m_module(services, *this) {}

bool UpdateSubsystem::askInstall() {
    return Dialogs::askOkCancel(&m_host.mainWindow,
                                QStringLiteral("已经为您下载好了新版本，是否更新系统？"));
}

void UpdateSubsystem::showReleaseNotes(const QString& text) {
    // Without a notice display in the session the notes still appear, in a plain information box
    // over the main window.
    if (NoticeDisplay* notice = m_services.noticeDisplay())
        notice->showModalNotice(text);
    else
        Dialogs::tell(&m_host.mainWindow, Dialogs::MessageIcon::Information, QStringLiteral("提示"),
                      text);
}
