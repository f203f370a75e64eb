#include "base/HttpClient.h"

#include <curl/curl.h>

#include <mutex>

namespace {

struct Download {
    QByteArray* body;
    qsizetype limit;
    bool tooLarge = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    const size_t n = size * count;
    if (download->body->size() + static_cast<qsizetype>(n) > download->limit) {
        download->tooLarge = true;
        return 0; // makes curl stop with a write error
    }
    download->body->append(data, static_cast<qsizetype>(n));
    return n;
}

int checkCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancelled = static_cast<const std::function<bool()>*>(user);
    return (*cancelled)() ? 1 : 0; // non-zero makes curl stop with CURLE_ABORTED_BY_CALLBACK
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

Net::HttpResult Net::httpGet(const QString& url, const Net::HttpOptions& options) {
    initCurlOnce();
    Net::HttpResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = url + QStringLiteral(": cannot start the HTTP client");
        return result;
    }
    const QByteArray urlBytes = url.toUtf8();
    Download download{&result.body, options.maxBodyBytes};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = curl_slist_append(nullptr, "Accept: text/html, */*");
    if (options.noCache)
        headers = curl_slist_append(headers, "Cache-Control: no-cache");

    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    if (options.cancelled) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancelled);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA,
                         const_cast<std::function<bool()>*>(&options.cancelled));
    }

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    if (download.tooLarge) {
        result.error =
            url + QStringLiteral(": the answer is larger than %1 bytes").arg(options.maxBodyBytes);
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        result.error = url + QStringLiteral(": cancelled");
    } else if (code != CURLE_OK) {
        const char* reason = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
        result.error = url + QStringLiteral(": ") + QString::fromUtf8(reason);
    } else if (result.status < 200 || result.status >= 300) {
        result.error = url + QStringLiteral(": HTTP status %1").arg(result.status);
    } else {
        result.ok = true;
    }
    if (!result.ok)
        result.body.clear();
    return result;
}
