#include "update/UpdateModule.h"

#include "base/AppDefaults.h"
#include "base/ProgramStarter.h"
#include "base/RegularFile.h"
#include "base/Signing.h"
#include "base/TextCodec.h"
#include "base/UpdateRecovery.h"
#include "base/WindowMessage.h"
#include "session/SessionServices.h"
#include "session/StatusLine.h"
#include "update/UpdateUi.h"

#include <QFile>

namespace {

constexpr qint64 kMaxNotesBytes = 1024 * 1024;

// The update server's contract: the updater and its arguments, the file to replace and the
// downloaded new program, named as on the server whatever the platform calls its program.
const QString kUpdater = QStringLiteral("Update.exe");
const QString kProgramArgument = QStringLiteral("ZEBPrinter.exe");
const QString kNewProgram = QStringLiteral("ZEBPrinter_1.exe");
const QString kNotes = QStringLiteral("NewPrinterFunction.txt");

// Why a check may not write its files into `folder`: the first of their names that is a link or
// no regular file ("" when none is). The downloads refuse such a name themselves too; this
// says so in the log before anything is fetched.
QString downloadNameRefused(const QString& folder) {
    static const QString names[] = {QStringLiteral("downloadversion.ini"), kNewProgram,
                                    kNewProgram + QStringLiteral(".sig"),  kUpdater,
                                    kUpdater + QStringLiteral(".sig"),     kNotes,
                                    TZEB_Update::kNotesVersionFile};
    for (const QString& name : names) {
        if (QString refusal = Files::notRegularFile(folder + name); !refusal.isEmpty())
            return refusal;
    }
    return {};
}

} // namespace

UpdateModule::UpdateModule(SessionServices& services, UpdateUi& ui, Net::HttpOptions http)
    : AgentModule(services)
    , m_ui(ui)
    , m_http(std::move(http))
    , m_stallBoundMs(m_http.lowSpeedSeconds > 0 ? qint64{m_http.lowSpeedSeconds} * 1000 : -1) {
    using namespace WindowMessages;
    services.showStatusTextOn(kUpdateDownloadFailed, QStringLiteral("下载 ZEBPrinter 失败"));
    services.showStatusTextOn(kUpdateNotNewer, QStringLiteral("是最新版本"));
    services.showStatusTextOn(kUpdateDownloading, QStringLiteral("正在下载更新..."));
    services.showStatusTextOn(kUpdaterDownloadFailed, QStringLiteral("下载更新程序失败"));
    services.router().add(kUpdateReady, [this](const WindowMessageEvent& m) { onUpdateReady(m); });
    services.dispatcher().setSubCommandHandler(QStringLiteral("14"), 1,
                                               [this](const Command&) { startCheck(1); });
}

UpdateModule::~UpdateModule() {
    MyUpdateThread.stop();
}

Net::HttpOptions UpdateModule::downloads() {
    Net::HttpOptions options;
    options.totalTimeoutMs = 10 * 60 * 1000;
    // A server that trickles ends the check instead of holding it for the whole time-out.
    options.lowSpeedBytesPerSecond = 1024;
    options.lowSpeedSeconds = 60;
    return options;
}

void UpdateModule::firstShown() {
    showReleaseNotes();
}

void UpdateModule::firstActivated() {
    startCheck(0);
}

void UpdateModule::shuttingDown() {
    // A download under way gives way, and a waiting request goes: the program is ending.
    m_waitingMode.reset();
    MyUpdateThread.stop();
    m_checking = false;
}

bool UpdateModule::startCheck(int UpdateMode) {
    MainLog& log = services().log();
    if (refusedWhileTheUpdaterRuns(UpdateMode))
        return false;
    endAStalledCheck(UpdateMode);
    if (m_waitingMode) {
        log.add(QStringLiteral("更新检查正在进行，本次更新请求不再下载 (模式 %1)").arg(UpdateMode));
        return false;
    }
    if (m_checking || m_asking) {
        m_waitingMode = UpdateMode;
        log.add(QStringLiteral("更新检查正在进行，本次更新请求在它结束后进行 (模式 %1)")
                    .arg(UpdateMode));
        return false;
    }
    return runCheck(UpdateMode);
}

bool UpdateModule::updaterRunning() const {
    return m_updaterPid != 0 && UpdateRecovery::isAlive(m_updaterPid);
}

bool UpdateModule::refusedWhileTheUpdaterRuns(int UpdateMode) {
    if (!updaterRunning())
        return false;
    services().log().add(
        QStringLiteral("更新程序正在运行 (进程 %1)，本次更新请求不再下载 (模式 %2)")
            .arg(m_updaterPid)
            .arg(UpdateMode));
    return true;
}

void UpdateModule::endAStalledCheck(int UpdateMode) {
    if (!m_checking || m_asking || m_stallBoundMs < 0 || !m_checkClock.isValid() ||
        m_checkClock.elapsed() < m_stallBoundMs)
        return;
    m_checkClock.invalidate(); // asked to end once
    MyUpdateThread.requestStop();
    services().log().add(
        QStringLiteral("更新检查已超过 %1 秒仍未结束，本次更新请求结束它 (模式 %2)")
            .arg(m_stallBoundMs / 1000)
            .arg(UpdateMode));
}

bool UpdateModule::runCheck(int UpdateMode) {
    if (const QString refusal = downloadNameRefused(services().folders().data);
        !refusal.isEmpty()) {
        services().log().add(QStringLiteral("更新检查没有进行 : ") + refusal);
        return false;
    }
    QString baseUrl = services().config().UpdateURL;
    if (baseUrl.isEmpty()) // no InitMyApp has read the configuration yet
        baseUrl = AppDefaults::kUpdateUrl;
    UpdateCheckSettings settings;
    settings.http = m_http;
    settings.publicKeyBase64 = services().config().UpdatePublicKey;
    // The program's folder of an installed agent belongs to the package manager: nothing
    // there is replaced, so nothing is fetched to replace it.
    settings.downloadPrograms = services().folders().portable;
    settings.report = [this](const UpdateOffer& offer) { m_offer.put(offer); };
    // Beside the program when it runs from a folder of its own; an installed agent keeps the
    // version file in its data folder.
    const TZEB_Update check(services().folders().data, baseUrl + QStringLiteral("/ZEB_Client/"),
                            AppDefaults::kVersion, UpdateMode, std::move(settings));
    const quint64 number = m_checkNumber + 1;
    // The end is queued after the check's last message, so its reaction comes first.
    const auto work = [this, check, number](const auto& control) {
        check.Execute(control);
        QMetaObject::invokeMethod(
            &m_checkEnd, [this, number] { checkEnded(number); }, Qt::QueuedConnection);
    };
    if (!MyUpdateThread.start(QStringLiteral("TZEB_Update"), work)) {
        services().log().add(
            QStringLiteral("更新检查正在进行，本次更新请求不再下载 (模式 %1)").arg(UpdateMode));
        return false;
    }
    m_checkNumber = number;
    m_checking = true;
    m_checkClock.start();
    m_updaterStartedByCheck = false;
    return true;
}

void UpdateModule::checkEnded(quint64 number) {
    if (number != m_checkNumber || !m_checking)
        return;            // a check that the closing stopped
    MyUpdateThread.stop(); // its work has returned: this only joins the thread
    m_checking = false;
    runWaitingRequest();
}

void UpdateModule::runWaitingRequest() {
    if (!m_waitingMode || m_checking || m_asking)
        return;
    const int mode = *m_waitingMode;
    m_waitingMode.reset();
    if (m_updaterStartedByCheck) {
        // The updater works on the downloaded files now: a new check would download over them.
        services().log().add(
            QStringLiteral("更新程序已启动，等待的更新请求不再下载 (模式 %1)").arg(mode));
        return;
    }
    runCheck(mode);
}

void UpdateModule::onUpdateReady(const WindowMessageEvent& message) {
    const std::uint32_t mode = message.wParam();
    if (mode != 0 && mode != 1)
        return;
    const std::optional<UpdateOffer> offer = m_offer.take();
    MainLog& log = services().log();
    if (!offer) { // a 2021 that no check of this module posted
        log.add(QStringLiteral("更新程序未启动, 签名检查未通过 : 没有检查过的下载"));
        return;
    }
    if (!offer->downloaded) {
        services().status().setStatusText(StatusLine::kStatusPanel, QStringLiteral("有新版本"));
        log.add(QStringLiteral("有新版本 %1 可以更新，本程序由系统的软件包管理器安装，请用它更新")
                    .arg(offer->version));
        return;
    }
    // Checked before anyone is asked: a download that may not be installed is not offered.
    if (!offer->verdict.ok) {
        log.add(QStringLiteral("更新程序未启动, 签名检查未通过 : ") + offer->verdict.reason);
        return;
    }
    if (mode == 1) {
        startUpdater(*offer);
        return;
    }
    services().status().setStatusText(StatusLine::kStatusPanel, QStringLiteral("下载更新完成"));
    m_asking = true;
    const bool install = m_ui.askInstall();
    m_asking = false;
    if (install)
        startUpdater(*offer);
    runWaitingRequest();
}

bool UpdateModule::stillVerified(const Platform::OpenedProgram& file, const QByteArray& sha256) {
    QString reason = file.error();
    const std::optional<QByteArray> now =
        file.isOpen() ? Signing::sha256OfDescriptor(file.descriptor(), file.path(), reason)
                      : std::nullopt;
    if (now && *now == sha256)
        return true;
    services().log().add(QStringLiteral("更新程序未启动, 下载的文件在检查后被更换 : ") +
                         (now ? file.path() : reason));
    return false;
}

bool UpdateModule::startUpdater(const UpdateOffer& offer) {
    MainLog& log = services().log();
    const QString& appPath = services().appPath();
    // The updater is hashed through the descriptor that then starts it: a file renamed over
    // "Update.exe" after this check is not the one that runs. The new program's hash goes to
    // the updater, which compares its own copy with it.
    const Platform::OpenedProgram newProgram(appPath + kNewProgram);
    const Platform::OpenedProgram updater(appPath + kUpdater);
    if (!stillVerified(newProgram, offer.programSha256) ||
        !stillVerified(updater, offer.updaterSha256))
        return false;
    QString error;
    qint64 pid = 0;
    const QStringList handedOver{QString::fromLatin1(UpdateRecovery::kVerifiedSha256Variable) +
                                 u'=' + QString::fromLatin1(offer.programSha256)};
    if (!updater.startDetached({kProgramArgument, kNewProgram}, appPath, handedOver, &error,
                               &pid)) {
        log.add(QStringLiteral("更新程序无法启动 : ") + error);
        return false;
    }
    log.add(QStringLiteral("已启动更新程序 : ") + updater.path());
    m_updaterStartedByCheck = true;
    m_updaterPid = pid;
    return true;
}

void UpdateModule::showReleaseNotes() {
    const QString path = services().folders().data + kNotes;
    QFile file(path);
    if (!file.exists())
        return;
    MainLog& log = services().log();
    const QString versionPath = services().folders().data + TZEB_Update::kNotesVersionFile;
    QFile versionFile(versionPath);
    if (versionFile.open(QIODevice::ReadOnly)) {
        // The notes of the version that runs, and only those: after a declined update or a
        // rollback the older program shows nothing and the notes wait for theirs.
        const double own = TZEB_Update::versionNumber(AppDefaults::kVersion);
        const double theirs =
            TZEB_Update::versionNumber(QString::fromUtf8(versionFile.read(64)).trimmed());
        versionFile.close();
        if (theirs > own)
            return;
        if (theirs < own) {
            file.remove();
            versionFile.remove();
            return;
        }
    }
    if (!file.open(QIODevice::ReadOnly)) {
        log.add(QStringLiteral("无法读取更新说明 : ") + path + QStringLiteral(": ") +
                file.errorString());
        return;
    }
    const QByteArray bytes = file.read(kMaxNotesBytes);
    file.close();
    // A byte-order mark names UTF-8 or UTF-16; without one the notes are GBK.
    const DecodedText notes = Text::decodeText(bytes);
    if (!notes.error.isEmpty()) {
        log.add(QStringLiteral("无法读取更新说明 : ") + notes.error);
        return; // kept for a start that can read it
    }
    m_ui.showReleaseNotes(notes.text);
    if (!file.remove())
        log.add(QStringLiteral("无法删除更新说明 : ") + path + QStringLiteral(": ") +
                file.errorString());
    versionFile.remove();
}
