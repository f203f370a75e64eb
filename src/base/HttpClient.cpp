/*
 * Runs one blocking GET through libcurl for both public calls. httpGet() and httpDownload() each
 * hand perform() a Sink, one pointing at a byte array, the other at an opened ReplacingFile; curl
 * passes every piece of the body to collect(), which fills it. The Sink also carries back what
 * curl's result code cannot tell: that the bound was passed, or why the file refused a piece.
 * perform() turns all of it into `ok` or one error text, and the callers hand on the body or
 * commit the file only when `ok` is set.
 */
#include "base/HttpClient.h"

#include "base/FileWrite.h"
#include "base/SystemError.h"

#include <curl/curl.h>

#include <mutex>

namespace {

// Where the body goes: into memory or into a file, at most `limit` bytes either way.
struct Sink {
    // The caller sets either `body` or `file`; collect() takes the file when there is one and
    // otherwise uses `body` unchecked.
    QByteArray* body = nullptr;
    Files::ReplacingFile* file = nullptr;
    // Filled in by perform() from the options, so callers leave it alone.
    qsizetype limit = 0;
    qsizetype received = 0;
    bool tooLarge = false;
    QString writeError; // set when the file could not take a piece
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const auto n = static_cast<qsizetype>(size * count);
    // A piece that would pass the bound is dropped whole. With a limit of 100 and 90 received, 10
    // more bytes fit and 11 stop the transfer. This also bounds answers that announce no length.
    if (sink->received + n > sink->limit) {
        sink->tooLarge = true;
        return 0; // makes curl stop with a write error
    }
    sink->received += n;
    if (sink->file) {
        if (!sink->file->write(data, n, &sink->writeError))
            return 0;
    } else {
        sink->body->append(data, n);
    }
    return static_cast<size_t>(n);
}

// What failed, for the operator; curl's own text goes beside it.
QString curlWords(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("找不到服务器的主机名");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("连不上服务器");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("超时");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("安全连接失败");
    case CURLE_SEND_ERROR:
        return QStringLiteral("发送失败");
    case CURLE_RECV_ERROR:
        return QStringLiteral("接收失败");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("服务器没有回答");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("回答没有收完");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("重定向太多");
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("地址无效");
    default:
        return QStringLiteral("下载失败");
    }
}

// Installed only when `cancelled` holds a function, since calling an empty std::function throws.
int checkCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancelled = static_cast<const std::function<bool()>*>(user);
    return (*cancelled)() ? 1 : 0; // non-zero makes curl stop with CURLE_ABORTED_BY_CALLBACK
}

Net::HttpResult perform(const QString& url, const Net::HttpOptions& options, Sink& sink) {
    Net::startHttpClient();
    Net::HttpResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = url + QStringLiteral(": 无法启动 HTTP 客户端");
        return result;
    }
    const QByteArray urlBytes = url.toUtf8();
    sink.limit = options.maxBodyBytes;
    // Zeroed, so an empty first byte later means that curl left no text of its own. It must
    // outlive the transfer.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // curl keeps only the pointer to this list, so it is freed after the transfer, not before.
    curl_slist* headers = curl_slist_append(nullptr, "Accept: text/html, */*");
    if (options.noCache)
        headers = curl_slist_append(headers, "Cache-Control: no-cache");

    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    // The cookies live in this handle: they last through the redirects of one call and go with it.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    // Every host bypasses a proxy, including one named by the environment variables curl reads.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Keeps curl from using signals for its time-outs, which would be unsafe with transfers on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    // A Content-Length above the bound is refused before any of the body is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(options.maxBodyBytes));
    if (options.lowSpeedBytesPerSecond > 0 && options.lowSpeedSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytesPerSecond);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    if (options.cancelled) {
        // curl calls the progress function only when this is turned off.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancelled);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA,
                         const_cast<std::function<bool()>*>(&options.cancelled));
    }

    const CURLcode code = curl_easy_perform(curl);
    // Read before the cleanup frees the handle; after redirects it is the last answer's status.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    // The sink's own findings come first: when collect() returns 0, curl reports just a general
    // write error.
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.error = url + QStringLiteral(": 回答大于 %1 字节").arg(options.maxBodyBytes);
    } else if (!sink.writeError.isEmpty()) {
        result.error = sink.writeError;
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        result.error = url + QStringLiteral(": 已取消");
    } else if (code == CURLE_OPERATION_TIMEDOUT && options.lowSpeedSeconds > 0 &&
               QByteArray(errorBuffer).contains("too slow")) {
        // Both kinds of time-out share one code, so curl's text tells them apart. The first arg()
        // fills %1 although %2 stands before it: 100 bytes and 30 seconds give "30 秒内每秒不到 100 字节".
        result.error = url + QStringLiteral(": %2 秒内每秒不到 %1 字节")
                                 .arg(options.lowSpeedBytesPerSecond)
                                 .arg(options.lowSpeedSeconds);
    } else if (code != CURLE_OK) {
        const char* reason = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
        result.error = url + QStringLiteral(": ") +
                       SystemError::beside(curlWords(code), QString::fromUtf8(reason));
    } else if (result.status < 200 || result.status >= 300) {
        // curl counts a 404 as a successful transfer, so its body has already reached the sink by
        // now.
        result.error = url + QStringLiteral(": 服务器回答 HTTP 状态 %1").arg(result.status);
    } else {
        result.ok = true;
    }
    return result;
}

} // namespace

void Net::startHttpClient() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Net::HttpResult Net::httpGet(const QString& url, const Net::HttpOptions& options) {
    QByteArray body;
    Sink sink;
    sink.body = &body;
    Net::HttpResult result = perform(url, options, sink);
    if (result.ok) // a failed answer's body is not handed on
        result.body = std::move(body);
    return result;
}

Net::HttpResult Net::httpDownload(const QString& url, const QString& path,
                                  const Net::HttpOptions& options) {
    // Put in place only whole; a link at `path` is refused, never written through.
    Files::ReplacingFile file(path);
    Net::HttpResult result;
    // Opened before the request, so a path that cannot be written costs no transfer.
    if (!file.open(&result.error))
        return result;
    Sink sink;
    sink.file = &file;
    result = perform(url, options, sink);
    // Without a commit the destructor of `file` removes the temporary. A failed commit clears `ok`
    // but leaves the 2xx status.
    if (result.ok && !file.commit(&result.error))
        result.ok = false;
    return result;
}
