#pragma once

#include "base/BackgroundTask.h"
#include "base/HttpClient.h"
#include "base/Signing.h"

#include <QString>

#include <functional>

// The speech-engine installer's download, run on a BackgroundTask: fetches FDURL + FFilename
// and its signature FFilename + ".sig" into FAppPath (streamed to the files as they arrive),
// checks the signature there and then as the file FFilename of no version ("-"), hands the
// verdict to `verified` and posts 1923 when the installer arrived whole and was stored, else
// 1922 (both parameters 0). It touches no window and no UI-thread object; what went wrong is
// not reported beyond the message and the verdict.
class TGetVoiceSetupFile final {
public:
    using Verified = std::function<void(const Signing::Verdict&)>;

    // Downloads may be large and slow: a generous total time-out, bounded in size like every
    // program the agent starts.
    [[nodiscard]] static Net::HttpOptions defaultOptions();

    // A closing "/" is added to AppPath and DownURLPath when missing. `publicKeyBase64` is
    // UpdatePublicKey; `verified` is called on the worker before 1923 is posted.
    TGetVoiceSetupFile(QString AppPath, QString DownURLPath, QString Filename,
                       QString publicKeyBase64 = {}, Verified verified = {},
                       Net::HttpOptions options = defaultOptions());

    void Execute(const BackgroundTask::Control& control) const;

    [[nodiscard]] const QString& FDURL() const { return m_FDURL; }
    [[nodiscard]] const QString& FAppPath() const { return m_FAppPath; }
    [[nodiscard]] const QString& FFilename() const { return m_FFilename; }

private:
    QString m_FDURL;
    QString m_FAppPath;
    QString m_FFilename;
    QString m_publicKey;
    Verified m_verified;
    Net::HttpOptions m_options;
};
