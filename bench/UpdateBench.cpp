// The update's downloads and its signature check, in memory and in time:
//
// - DownloadCutAtItsBound: a server that sends zeros without end (no Content-Length) to a
//   program download bounded at 256 MB; the body goes to its file as it arrives and the
//   download ends at the bound. The process's peak RSS (ru_maxrss) is the figure: it must stay
//   far below the bound. TenGigabyteContentLength: the same with a Content-Length of 10 GB,
//   which is refused before any of the body is read.
// - UiStallDuringTheCheckOf250MB: a whole check and its reaction (mode 1) for a 250 MB signed
//   program against a local server, while a 1 ms timer runs on the user-interface thread; the
//   longest gap between two ticks bounds the answer time of any command handled meanwhile (the
//   version query's handler itself takes microseconds).
// - UiStallDuringTheInstallerCheckOf200MB: the speech installer's download and check (200 MB)
//   on its worker, the same 1 ms timer on the user-interface thread.

#include "base/Clock.h"
#include "base/HttpClient.h"
#include "base/Signing.h"
#include "base/WindowMessage.h"
#include "notify/TGetVoiceSetupFile.h"
#include "session/SessionServices.h"
#include "session/StatusLine.h"
#include "support/FakeWebSocketClient.h"
#include "support/LocalHttpServer.h"
#include "support/ShapedHttpServer.h"
#include "update/UpdateModule.h"
#include "update/UpdateUi.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <sys/resource.h>

namespace {

// A 1 ms timer on the user-interface thread and the longest gap between two of its ticks over
// every run between start() and stop().
class LongestTickGap final {
public:
    LongestTickGap() {
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longestUs = std::max(m_longestUs, m_sinceTick.nsecsElapsed() / 1000);
            m_sinceTick.restart();
        });
    }
    void start() {
        m_sinceTick.start();
        m_tick.start();
    }
    void stop() { m_tick.stop(); }
    [[nodiscard]] double longestMs() const { return static_cast<double>(m_longestUs) / 1000.0; }

private:
    QElapsedTimer m_sinceTick;
    QTimer m_tick;
    qint64 m_longestUs = 0;
};

double peakRssMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void download(benchmark::State& state, const QByteArray& head) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ZEBPrinter_1.exe"));
    Net::HttpOptions options = UpdateModule::downloads();
    options.maxBodyBytes = 256 * 1024 * 1024;
    const double before = peakRssMegabytes();
    bool refused = false;
    for (auto _ : state) {
        const ShapedHttpServer server(head, ShapedHttpServer::kEndless, 256 * 1024);
        const Net::HttpResult result = Net::httpDownload(server.url(), path, options);
        refused = !result.ok && result.error.contains(QStringLiteral("larger than"));
    }
    state.counters["peak_rss_MB_before"] = before;
    state.counters["peak_rss_MB_after"] = peakRssMegabytes();
    state.counters["refused_at_bound"] = refused ? 1 : 0;
    state.counters["file_left"] = QFile::exists(path) ? 1 : 0;
}

void DownloadCutAtItsBound(benchmark::State& state) {
    download(state, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
}
BENCHMARK(DownloadCutAtItsBound)->Iterations(1)->Unit(benchmark::kMillisecond);

void TenGigabyteContentLength(benchmark::State& state) {
    download(state, "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\nConnection: close\r\n\r\n");
}
BENCHMARK(TenGigabyteContentLength)->Iterations(1)->Unit(benchmark::kMillisecond);

class DecliningUi final : public UpdateUi {
public:
    bool askInstall() override { return false; }
    void showReleaseNotes(const QString&) override {}
};

class NoStatus final : public StatusLine {
public:
    void setStatusText(int, const QString&) override {}
};

void UiStallDuringTheCheckOf250MB(benchmark::State& state) {
    QTemporaryDir dir;
    Signing::KeyPair keys = Signing::generateKeyPair();
    const QByteArray program(250 * 1024 * 1024, 'p');
    const QByteArray updater = "#!/bin/sh\nexit 0\n";
    LocalHttpServer server;
    const auto serve = [&](const QString& name, const QByteArray& bytes) {
        const QByteArray digest =
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        server.setReply(QStringLiteral("/ZEB_Client/") + name, {200, bytes});
        server.setReply(
            QStringLiteral("/ZEB_Client/") + name + QStringLiteral(".sig"),
            {200, Signing::sign(Signing::statement({name, QStringLiteral("4.153")}, digest),
                                keys.privateKeyBase64)
                      .toLatin1()});
    };
    server.setReply(QStringLiteral("/ZEB_Client/version.txt"),
                    {200, "<Version>\nZEB_Printer=4.153\n</Version>\n"});
    serve(QStringLiteral("ZEBPrinter.exe"), program);
    serve(QStringLiteral("Update.exe"), updater);

    FakeWebSocketClient client;
    SystemClock clock;
    NoStatus status;
    SessionServices services(dir.path() + u'/', client, clock, status);
    AgentConfig config;
    config.UpdateURL = server.baseUrl();
    config.UpdatePublicKey = keys.publicKeyBase64;
    services.setConfig(config);
    DecliningUi ui;
    UpdateModule module(services, ui);
    QObject window;
    WindowMessages::setMainWindow(&window);
    WindowMessageHook hook([&](const WindowMessageEvent& e) { services.router().route(e); });
    QCoreApplication::instance()->installEventFilter(&hook);

    LongestTickGap gap;
    for (auto _ : state) {
        services.log().setText(QString());
        (void)module.startCheck(0); // mode 0, declined: the reaction ends at the question
        gap.start();
        while (module.checkRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        gap.stop();
    }
    QCoreApplication::instance()->removeEventFilter(&hook);
    WindowMessages::setMainWindow(nullptr);
    state.counters["longest_ui_gap_ms"] = gap.longestMs();
    state.counters["refusals_logged"] = static_cast<double>(services.log().lines().size());
}
BENCHMARK(UiStallDuringTheCheckOf250MB)->Iterations(1)->Unit(benchmark::kMillisecond);

void UiStallDuringTheInstallerCheckOf200MB(benchmark::State& state) {
    QTemporaryDir dir;
    const Signing::KeyPair keys = Signing::generateKeyPair();
    const QByteArray installer(200 * 1024 * 1024, 'i');
    const QByteArray digest =
        QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex();
    LocalHttpServer server;
    server.setReply(QStringLiteral("/VoiceSetupFile/VoiceSetupFile.exe"), {200, installer});
    server.setReply(QStringLiteral("/VoiceSetupFile/VoiceSetupFile.exe.sig"),
                    {200, Signing::sign(Signing::statement({QStringLiteral("VoiceSetupFile.exe"),
                                                            Signing::kNoVersion},
                                                           digest),
                                        keys.privateKeyBase64)
                              .toLatin1()});
    std::atomic<bool> verified{false};
    const TGetVoiceSetupFile download(
        dir.path(), server.baseUrl() + QStringLiteral("/VoiceSetupFile/"),
        QStringLiteral("VoiceSetupFile.exe"), keys.publicKeyBase64,
        [&](const Signing::Verdict& verdict) { verified = verdict.ok; });
    LongestTickGap gap;
    for (auto _ : state) {
        BackgroundTask task;
        (void)task.start(
            QStringLiteral("TGetVoiceSetupFile"),
            [&](const BackgroundTask::Control& control) { download.Execute(control); });
        gap.start();
        while (task.isRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        gap.stop();
    }
    state.counters["longest_ui_gap_ms"] = gap.longestMs();
    state.counters["verified"] = verified ? 1 : 0;
}
BENCHMARK(UiStallDuringTheInstallerCheckOf200MB)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
