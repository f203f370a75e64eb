#include "notify/TGetVoiceSetupFile.h"

#include "base/FileWrite.h"
#include "base/Signing.h"
#include "base/WindowMessage.h"

#include <QFile>

namespace {

QString withClosing(QString text, QChar closing) {
    if (!text.endsWith(closing))
        text += closing;
    return text;
}

bool store(const QString& path, const QByteArray& bytes) {
    return Files::writeWhole(path, bytes);
}

} // namespace

Net::HttpOptions TGetVoiceSetupFile::defaultOptions() {
    Net::HttpOptions options;
    options.totalTimeoutMs = 30 * 60 * 1000;
    options.maxBodyBytes = Signing::kMaxProgramBytes;
    options.noCache = true;
    return options;
}

TGetVoiceSetupFile::TGetVoiceSetupFile(QString AppPath, QString DownURLPath, QString Filename,
                                       Net::HttpOptions options)
    : m_FDURL(withClosing(std::move(DownURLPath), u'/'))
    , m_FAppPath(withClosing(std::move(AppPath), u'/'))
    , m_FFilename(std::move(Filename))
    , m_options(std::move(options)) {}

void TGetVoiceSetupFile::Execute(const BackgroundTask::Control& control) const {
    Net::HttpOptions options = m_options;
    options.noCache = true;
    options.cancelled = [&control] { return control.stopRequested(); };

    const QString local = m_FAppPath + m_FFilename;
    const Net::HttpResult program = Net::httpGet(m_FDURL + m_FFilename, options);
    if (!program.ok || !store(local, program.body)) {
        WindowMessages::post(WindowMessages::kVoiceDownloadFailed, 0, 0);
        return;
    }
    // The signature travels with the program. Without one no stale signature may stay beside
    // the new file: the check before starting then says that it is missing.
    Net::HttpOptions small = options;
    small.maxBodyBytes = 4096;
    const Net::HttpResult signature =
        Net::httpGet(m_FDURL + m_FFilename + QStringLiteral(".sig"), small);
    if (!signature.ok || !store(local + QStringLiteral(".sig"), signature.body))
        QFile::remove(local + QStringLiteral(".sig"));
    WindowMessages::post(WindowMessages::kVoiceDownloaded, 0, 0);
}
