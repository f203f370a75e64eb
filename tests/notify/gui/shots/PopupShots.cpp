// Writes a PNG of each popup as it appears on a screen, for looking at them by eye:
//   xvfb-run -a build/bin/zeb-popup-shots OUT_FOLDER
// Not a test: nothing is judged here.

#include "notify/ConfirmList.h"
#include "notify/gui/ConfirmPopup.h"
#include "notify/gui/TimedPopup.h"
#include "notify/TimedPopupState.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QListWidget>
#include <QScreen>
#include <QThread>

#include <cstdio>

namespace {

void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

bool save(QWidget& window, const QString& path) {
    settle();
    // The screen's pixels where the window stands, so what a shop sees, frame placement included.
    const QPixmap shot =
        window.screen()->grabWindow(0, window.x(), window.y(), window.width(), window.height());
    const bool ok = (shot.isNull() ? window.grab() : shot).save(path);
    std::printf("%s %s\n", ok ? "wrote" : "cannot write", path.toUtf8().constData());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QFont::insertSubstitution(QStringLiteral("微软雅黑"), QStringLiteral("WenQuanYi Micro Hei"));
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();

    TimedPopupState timed;
    TForm5 form5(timed);
    timed.ShowTimedPopup(QStringLiteral("3号桌 已下单#Enter#合计: 128.00 元#Enter#请及时处理"),
                         QStringLiteral("10"));
    form5.tick();
    const bool timedOk = save(form5, folder + QStringLiteral("/TForm5.png"));
    form5.hide();

    ConfirmList list;
    TForm7 form7(list, [](quint64) {});
    PushEntry entry;
    list.add(QStringLiteral("3号桌 催菜: 宫保鸡丁"), entry);
    list.add(QStringLiteral("5号桌 呼叫服务员"), entry);
    list.add(QStringLiteral("外卖单 20191026-0012 待确认"), entry);
    list.setShowing(true);
    form7.findChild<QListWidget*>(QStringLiteral("ListBox1"))->setCurrentRow(1);
    const bool confirmOk = save(form7, folder + QStringLiteral("/TForm7.png"));
    return timedOk && confirmOk ? 0 : 1;
}
