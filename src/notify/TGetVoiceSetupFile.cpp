/*
 * Downloads an installer and its signature, checks one against the other, and passes the result on
 * by a callback and a posted message. Execute() runs the steps in order on its calling thread. A
 * failed installer download ends it early, while a missing signature or a bad verdict still ends
 * in the downloaded message, so only the verdict tells whether the file passed.
 */
#include "notify/TGetVoiceSetupFile.h"

#include "base/WindowMessage.h"

#include <QFile>

namespace {

QString withClosing(QString text, QChar closing) {
    if (!text.endsWith(closing))
        text += closing;
    return text;
}

} // namespace

Net::HttpOptions TGetVoiceSetupFile::defaultOptions() {
    Net::HttpOptions options;
    options.totalTimeoutMs = 30 * 60 * 1000;
    options.maxBodyBytes = Signing::kMaxProgramBytes;
    options.noCache = true;
    options.lowSpeedBytesPerSecond = 1024;
    options.lowSpeedSeconds = 60;
    return options;
}

TGetVoiceSetupFile::TGetVoiceSetupFile(QString AppPath, QString DownURLPath, QString Filename,
                                       QString publicKeyBase64, Verified verified,
                                       Net::HttpOptions options)
    : m_FDURL(withClosing(std::move(DownURLPath), u'/'))
    , m_FAppPath(withClosing(std::move(AppPath), u'/'))
    , m_FFilename(std::move(Filename))
    , m_publicKey(std::move(publicKeyBase64))
    , m_verified(std::move(verified))
    , m_options(std::move(options)) {}

void TGetVoiceSetupFile::Execute(const BackgroundTask::Control& control) const {
    Net::HttpOptions options = m_options;
    // Set again here because the caller's options may have it off.
    options.noCache = true;
    // Holding control by reference works because these options and their copy live no longer than
    // this call.
    options.cancelled = [&control] { return control.stopRequested(); };

    const QString local = m_FAppPath + m_FFilename;
    const QString signature = local + QStringLiteral(".sig");
    if (!Net::httpDownload(m_FDURL + m_FFilename, local, options).ok) {
        WindowMessages::post(WindowMessages::kVoiceDownloadFailed, 0, 0);
        return;
    }
    // The signature travels with the program. Without one no stale signature may stay beside
    // the new file: the check then says that it is missing.
    Net::HttpOptions small = options;
    // The copy keeps the time-outs and the cancel check; only the size limit differs.
    small.maxBodyBytes = 4096;
    if (!Net::httpDownload(m_FDURL + m_FFilename + QStringLiteral(".sig"), signature, small).ok)
        QFile::remove(signature);
    // Read and checked here, not on the user-interface thread: an installer is large.
    const Signing::Verdict verdict =
        Signing::verifyProgram(local, {m_FFilename, Signing::kNoVersion}, m_publicKey);
    if (m_verified)
        m_verified(verdict);
    WindowMessages::post(WindowMessages::kVoiceDownloaded, 0, 0);
}
