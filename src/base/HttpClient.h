#pragma once

#include "base/AppDefaults.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace Net {

// Blocking HTTP GET over libcurl, as the agent's HTTP client component: cookies on, Accept
// "text/html, */*", the agent's User-Agent, no proxy, and a time-out to connect and in all, so a
// dead service cannot freeze the window for minutes. Bodies are bounded in size.
struct HttpResult {
    bool ok = false; // a 2xx answer whose body arrived whole
    long status = 0; // the HTTP status, 0 when none came
    QByteArray body;
    QString error; // what went wrong, naming the URL
};

struct HttpOptions {
    int connectTimeoutMs = AppDefaults::kHttpConnectTimeoutMs;
    int totalTimeoutMs = AppDefaults::kHttpTotalTimeoutMs;
    qsizetype maxBodyBytes = 64 * 1024 * 1024;
    bool noCache = false; // send "Cache-Control: no-cache" (downloads that must be fresh)
    // Asked while the transfer runs (from the calling thread); true ends it as a failure, so
    // a long download gives way when its owner shuts down.
    std::function<bool()> cancelled;
};

[[nodiscard]] HttpResult httpGet(const QString& url, const HttpOptions& options = {});

} // namespace Net
