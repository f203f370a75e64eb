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
    // A transfer slower than `lowSpeedBytesPerSecond` for `lowSpeedSeconds` in a row is ended
    // as failed (0: no lower limit), so a server that trickles cannot hold a worker for long.
    long lowSpeedBytesPerSecond = 0;
    long lowSpeedSeconds = 0;
    // Asked now and then while the transfer runs (on the calling thread); true abandons it, so
    // a worker's long download ends when its owner stops it.
    std::function<bool()> cancelled;
};

// Sets up libcurl and the TLS library under it. Call it on the main thread before any worker
// starts: the global set-up is not thread-safe, and TLS state first made on a worker is freed
// twice when the process exits while that worker's thread is still ending. Every transfer
// calls it too (it runs once), for programs that make no workers.
void startHttpClient();

[[nodiscard]] HttpResult httpGet(const QString& url, const HttpOptions& options = {});

// GETs `url` into the file `path` as the body arrives (memory stays small however large it
// is): the bytes go to a temporary file beside `path`, which replaces it only when the whole
// body arrived; on any failure `path` is left as it was. A symbolic link at `path` is refused
// (the error names it) and never written through. The result's body stays empty.
[[nodiscard]] HttpResult httpDownload(const QString& url, const QString& path,
                                      const HttpOptions& options = {});

} // namespace Net
