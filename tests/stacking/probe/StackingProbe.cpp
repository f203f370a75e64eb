// Shows the agent's windows on an X display with a window manager and says how the window
// manager stacks them and which one has the focus (WindowStackingTest runs it):
//   zeb-test-stacking question KIND [--shot FILE]   a question over the confirm and timed popups
//   zeb-test-stacking editor [--shot FILE]          a timed popup arriving over the editor
//   zeb-test-stacking main                          a timed popup arriving over the main window
// It prints "stacking: NAME..." (bottom to top) and "focus: NAME" once the window under test is
// stacked and the window manager has handled everything it did before, then ends. Each step
// waits for the window manager's own properties, never for a time.

#include "editor/gui/EditPrintDataForm.h"
#include "gui/QtTranslations.h"
#include "gui/Questions.h"
#include "gui/WindowFrame.h"
#include "gui/WindowStacking.h"
#include "notify/ConfirmList.h"
#include "notify/gui/ConfirmPopup.h"
#include "notify/gui/TimedPopup.h"
#include "notify/TimedPopupState.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMap>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

constexpr int kFailureLimitMs = 30'000;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "zeb-test-stacking: %s\n", what);
    std::fflush(stderr);
    std::_Exit(2);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 0, static_cast<uint16_t>(qstrlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    if (!reply)
        fail("cannot intern an atom");
    return reply->atom;
}

// The window manager's view of the display, read through Qt's own connection: its stacking
// list, the input focus, and a round trip through the window manager itself.
class WindowManagerView final : public QObject, public QAbstractNativeEventFilter {
    Q_DISABLE_COPY_MOVE(WindowManagerView)

public:
    WindowManagerView() {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 == nullptr)
            fail("not on an X display");
        m_c = x11->connection();
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_stacking = atom(m_c, "_NET_CLIENT_LIST_STACKING");
        m_clientList = atom(m_c, "_NET_CLIENT_LIST");
        m_requestExtents = atom(m_c, "_NET_REQUEST_FRAME_EXTENTS");
        m_extents = atom(m_c, "_NET_FRAME_EXTENTS");
        // Root property changes come in beside the events Qt itself asked for.
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, m_root), nullptr),
            &std::free);
        const uint32_t rootMask =
            (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &rootMask);
        // An unmapped window of its own that the window manager gives frame extents on request.
        m_probe = xcb_generate_id(m_c);
        const uint32_t probeMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_probe, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &probeMask);
        xcb_flush(m_c);
        qApp->installNativeEventFilter(this);
    }
    ~WindowManagerView() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == m_probe && notify->atom == m_extents)
            ++m_roundTrips;
        QTimer::singleShot(0, this, [this] {
            if (m_check)
                m_check();
        });
        return false;
    }

    // Runs the event loop until `done` holds, checked at each property change.
    void waitUntil(const std::function<bool()>& done, const char* what) {
        if (done())
            return;
        QEventLoop loop;
        m_check = [&] {
            if (done())
                loop.quit();
        };
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [what] { fail(what); });
        limit.start(kFailureLimitMs);
        loop.exec();
        m_check = nullptr;
    }

    // Until a window manager runs and has taken over the windows that were there (it lists
    // them, none at first, once it has), then until it handles what it is sent.
    void waitForTheWindowManager() {
        waitUntil([this] { return hasProperty(m_clientList); }, "no window manager");
        roundTrip();
    }

    // Until `window` is in the window manager's stacking list, then until the window manager
    // has handled what it received before: what it did on mapping `window` (focusing it or not)
    // has then reached the server.
    void waitUntilStacked(const QWidget& window, const char* what) {
        waitUntil([&] { return stackingList().contains(idOf(window)); }, what);
        roundTrip();
    }

    [[nodiscard]] QList<uint32_t> stackingList() const { return property(m_stacking); }

    [[nodiscard]] uint32_t focus() const {
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
            xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr), &std::free);
        return reply ? reply->focus : 0;
    }

    static uint32_t idOf(const QWidget& window) {
        return window.testAttribute(Qt::WA_WState_Created)
                   ? static_cast<uint32_t>(window.internalWinId())
                   : 0;
    }

private:
    // Asks the window manager for frame extents and waits for its answer: all it received
    // before has then been handled, and its requests for it have reached the server.
    void roundTrip() {
        const int before = m_roundTrips;
        xcb_client_message_event_t request{};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = m_probe;
        request.type = m_requestExtents;
        xcb_send_event(m_c, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&request));
        xcb_flush(m_c);
        waitUntil([&] { return m_roundTrips > before; }, "no answer from the window manager");
    }

    bool hasProperty(xcb_atom_t name) const {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, m_root, name, XCB_ATOM_ANY, 0, 0),
                                   nullptr),
            &std::free);
        return reply && reply->type != XCB_ATOM_NONE;
    }

    QList<uint32_t> property(xcb_atom_t name) const {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 0, m_root, name, XCB_ATOM_WINDOW, 0, 4096), nullptr),
            &std::free);
        QList<uint32_t> ids;
        if (!reply || reply->format != 32)
            return ids;
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        for (int i = 0; i < count; ++i)
            ids << values[i];
        return ids;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_probe = 0;
    xcb_atom_t m_stacking = 0;
    xcb_atom_t m_clientList = 0;
    xcb_atom_t m_requestExtents = 0;
    xcb_atom_t m_extents = 0;
    int m_roundTrips = 0;
    std::function<void()> m_check;
};

// The name of each of the program's windows: its class.
QString nameOf(uint32_t id) {
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (id != 0 && WindowManagerView::idOf(*window) == id)
            return QString::fromLatin1(window->metaObject()->className());
    }
    return id == 0 ? QStringLiteral("none") : QStringLiteral("other");
}

void report(const WindowManagerView& view, const QString& shot) {
    QStringList names;
    for (const uint32_t id : view.stackingList())
        names << nameOf(id);
    std::printf("stacking: %s\nfocus: %s\n", names.join(u' ').toUtf8().constData(),
                nameOf(view.focus()).toUtf8().constData());
    std::fflush(stdout);
    if (!shot.isEmpty() && !QGuiApplication::primaryScreen()->grabWindow(0).save(shot))
        fail("cannot write the screenshot");
}

using Question = std::function<void(QWidget& main, QWidget& confirm)>;

QMap<QString, Question> questions() {
    auto ask = [](const char* text, const char* caption) {
        return [text, caption](QWidget& main, QWidget&) {
            (void)Dialogs::askOkCancel(&main, QString::fromUtf8(text), QString::fromUtf8(caption));
        };
    };
    return {
        {QStringLiteral("speech"), ask("文字语音播放失败，系统没有声音驱动，现在安装吗？", "错误")},
        {QStringLiteral("reprint"), ask("打印出错!打开重复打印吗?", "提示")},
        {QStringLiteral("update"), ask("已经为您下载好了新版本，是否更新系统？", "提示")},
        {QStringLiteral("close"), ask("真的要关闭服务器吗?", "ZEB")},
        {QStringLiteral("push"),
         [](QWidget&, QWidget& confirm) {
             (void)Dialogs::askOkCancel(&confirm, QStringLiteral("确认已出餐?"));
         }},
        {QStringLiteral("pushfailed"),
         [](QWidget&, QWidget& confirm) {
             Dialogs::tell(&confirm, Dialogs::MessageIcon::Warning, QStringLiteral("ZEB"),
                           QStringLiteral("推送消息失败"));
         }},
        {QStringLiteral("encoding"),
         [](QWidget& main, QWidget&) {
             (void)Dialogs::askEncodingFor(&main, TextEncoding::Ansi, QStringLiteral("😀"));
         }},
        {QStringLiteral("text"),
         [](QWidget& main, QWidget&) {
             (void)Dialogs::askText(&main, QStringLiteral("输入"), QStringLiteral("IP:Port"));
         }},
        {QStringLiteral("file"),
         [](QWidget& main, QWidget&) { (void)Dialogs::askFileToOpen(&main); }},
        {QStringLiteral("dialog"),
         [](QWidget& main, QWidget&) {
             QDialog dialog(&main);
             setWindowFrame(dialog, QStringLiteral("打印错误列表"), FrameStyle::Dialog,
                            QSize(400, 200), Placement::ScreenCentre);
             (void)Stacking::execAbove(dialog);
         }},
    };
}

// Answers the modal window in front once the window manager has stacked it.
void reportAndAnswer(WindowManagerView& view, const QString& shot) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr)
        fail("the question is not modal");
    view.waitUntilStacked(*modal, "the question was never stacked");
    report(view, shot);
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
}

// A timed popup comes, and the window manager stacks it.
void showTimedPopup(WindowManagerView& view, TimedPopupState& popup, TForm5& timed) {
    popup.ShowTimedPopup(QStringLiteral("8号桌#Enter#已结账"), QStringLiteral("0"));
    view.waitUntilStacked(timed, "the timed popup was never stacked");
}

void showPopups(WindowManagerView& view, ConfirmList& notices, TForm7& confirm,
                TimedPopupState& popup, TForm5& timed) {
    notices.add(QStringLiteral("3号桌 已下单, 请确认"), PushEntry{});
    notices.add(QStringLiteral("5号桌 呼叫服务员"), PushEntry{});
    notices.setShowing(true);
    view.waitUntilStacked(confirm, "the confirm popup was never stacked");
    showTimedPopup(view, popup, timed);
}

int run(const QStringList& args) {
    const qsizetype shotAt = args.indexOf(QStringLiteral("--shot"));
    const QString shot = shotAt >= 0 && shotAt + 1 < args.size() ? args.at(shotAt + 1) : QString();
    const QString scenario = args.value(1);

    WindowManagerView view;
    view.waitForTheWindowManager();
    QMainWindow main;
    auto* typing = new QLineEdit(&main);
    main.setCentralWidget(typing);
    main.setWindowTitle(QStringLiteral("ZEB"));
    main.resize(900, 650);
    main.show();
    main.activateWindow();
    typing->setFocus();
    view.waitUntilStacked(main, "the main window was never stacked");
    view.waitUntil([&] { return view.focus() == WindowManagerView::idOf(main); },
                   "the main window never had the focus");

    ConfirmList notices;
    TForm7 confirm(
        notices, [](quint64) {}, &main);
    TimedPopupState popup;
    TForm5 timed(popup, &main);

    if (scenario == QStringLiteral("question")) {
        const Question question = questions().value(args.value(2));
        if (!question)
            fail("no such question");
        showPopups(view, notices, confirm, popup, timed);
        QTimer::singleShot(0, &main, [&] { reportAndAnswer(view, shot); });
        question(main, confirm);
        return 0;
    }
    if (scenario == QStringLiteral("editor")) {
        TEditPrintDataForm editor(&main);
        QTimer::singleShot(0, &main, [&] {
            view.waitUntilStacked(editor, "the editor was never stacked");
            view.waitUntil([&] { return view.focus() == WindowManagerView::idOf(editor); },
                           "the editor never had the focus");
            showTimedPopup(view, popup, timed);
            report(view, shot);
            editor.reject();
        });
        (void)Stacking::execAbove(editor);
        return 0;
    }
    if (scenario == QStringLiteral("main")) {
        showTimedPopup(view, popup, timed);
        report(view, shot);
        return 0;
    }
    fail("no such scenario");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    // The standard buttons in the shop's language, as the pictures should show them.
    Desktop::installQtTranslations(QLocale(QLocale::Chinese, QLocale::China));
    return run(QApplication::arguments());
}
