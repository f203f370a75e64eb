#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>

// A numbered window message (number, wParam, lParam), posted to the main window from any
// thread. Workers never touch a window: they post one of these and go on.
class WindowMessageEvent final : public QEvent {
public:
    WindowMessageEvent(int number, std::uint32_t wParam, std::uint32_t lParam)
        : QEvent(eventType())
        , m_number(number)
        , m_wParam(wParam)
        , m_lParam(lParam) {}

    [[nodiscard]] static QEvent::Type eventType();
    [[nodiscard]] int number() const { return m_number; }
    [[nodiscard]] std::uint32_t wParam() const { return m_wParam; }
    [[nodiscard]] std::uint32_t lParam() const { return m_lParam; }

private:
    int m_number;
    std::uint32_t m_wParam;
    std::uint32_t m_lParam;
};

// Message numbers of the agent, kept in this one place so that they stay unique. Each module
// registers the reactions to the numbers it owns with the session's router.
namespace WindowMessages {
constexpr int kVoiceDownloadFailed = 1922;
constexpr int kVoiceDownloaded = 1923;
constexpr int kWanXiangFrame = 2015;
constexpr int kUpdateDownloadFailed = 2017;
constexpr int kUpdateNotNewer = 2018;
constexpr int kUpdateDownloading = 2019;
constexpr int kUpdaterDownloadFailed = 2020;
constexpr int kUpdateReady = 2021;
constexpr int kVersionFileFailed = 2023;
constexpr int kWanXiangLogin = 2024;
// Private to the print-data editor: posted to its own window (rebuild, edit a command).
constexpr int kEditPrintData = 2048;

// Where messages go: the main window registers itself; until then posts are dropped.
void setMainWindow(QObject* window);
// PostMessageW: queue a message for the main window; safe from any thread.
void post(int number, std::uint32_t wParam = 0, std::uint32_t lParam = 0);
} // namespace WindowMessages

// The application-wide hook: sees every window message before it reaches its target and
// never stops it (the target ignores it).
class WindowMessageHook final : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const WindowMessageEvent&)>;
    explicit WindowMessageHook(Handler handler, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler m_handler;
};
