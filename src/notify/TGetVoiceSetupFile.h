#pragma once

#include "base/BackgroundTask.h"
#include "base/HttpClient.h"

#include <QString>

// The speech-engine installer's download, run on a BackgroundTask: fetches FDURL + FFilename
// and its signature FFilename + ".sig" into FAppPath, then posts 1923 when the installer arrived
// whole and was stored, else 1922 (both parameters 0). It touches no window and no UI-thread
// object; what went wrong is not reported beyond the message (the status panel shows it).
class TGetVoiceSetupFile final {
public:
    // Downloads may be large and slow: a generous total time-out, bounded in size like every
    // program the agent starts.
    [[nodiscard]] static Net::HttpOptions defaultOptions();

    // A closing "/" is added to AppPath and DownURLPath when missing.
    TGetVoiceSetupFile(QString AppPath, QString DownURLPath, QString Filename,
                       Net::HttpOptions options = defaultOptions());

    void Execute(const BackgroundTask::Control& control) const;

    [[nodiscard]] const QString& FDURL() const { return m_FDURL; }
    [[nodiscard]] const QString& FAppPath() const { return m_FAppPath; }
    [[nodiscard]] const QString& FFilename() const { return m_FFilename; }

private:
    QString m_FDURL;
    QString m_FAppPath;
    QString m_FFilename;
    Net::HttpOptions m_options;
};
