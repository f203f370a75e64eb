#pragma once

// What the editor's benchmarks share: scripts of the benchmark receipt's lines repeated to a
// length, and typing into Memo1 as the operator types, timed from the key to the repainted text.

#include "editor/gui/EditPrintDataForm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <vector>

namespace EditorTyping {

inline QStringList receiptLines() {
    QFile file(QStringLiteral(__FILE__).section(u'/', 0, -2) + QStringLiteral("/receipt.txt"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("receipt.txt not found beside %s", __FILE__);
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : lines)
        line.remove(u'\r');
    return lines;
}

inline QStringList scriptOf(int count) {
    static const QStringList receipt = receiptLines();
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << receipt[i % receipt.size()];
    return lines;
}

// Writes a script of `count` lines to `path` as a script file (CR LF).
inline void writeScript(const QString& path, int count) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(scriptOf(count).join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
}

// Loads the script file `path` into `form` with the tab `tab` in view (0: edit, 1: result) and
// its rebuild done; the form's Memo1.
inline QPlainTextEdit& loadAtTab(TEditPrintDataForm& form, const QString& path, int tab) {
    form.loadFile(path);
    form.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(tab);
    form.flushRebuild();
    return *form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
}

// Records when a widget was last painted, on the clock of `clock`.
class PaintWatch final : public QObject {
public:
    PaintWatch(QWidget& widget, const QElapsedTimer& clock)
        : m_clock(clock) {
        widget.installEventFilter(this);
    }
    [[nodiscard]] qint64 lastPaintNs() const { return m_lastPaintNs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            m_lastPaintNs = m_clock.nsecsElapsed();
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& m_clock;
    qint64 m_lastPaintNs = -1;
};

// A key press and its release, as the window system delivers them.
inline void typeKey(QWidget& widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(&widget, &press);
    QCoreApplication::sendEvent(&widget, &release);
}

// Types into `memo` at the end of its line 6, one key each `pauseMs` after the one before it,
// while the event loop runs between keys (the window does meanwhile what it does: a rebuild, a
// result). Each key's time runs from the moment the key is due to the moment Memo1's text is
// repainted: a window busy when a key is due shows it only once it is free, as a real key
// waits in the window system's queue.
class PacedTyping final {
public:
    PacedTyping(QPlainTextEdit& memo, int pauseMs)
        : m_memo(memo)
        , m_pauseNs(qint64(pauseMs) * 1'000'000)
        , m_painted(*memo.viewport(), m_clock) {
        memo.setFocus();
        memo.setTextCursor(QTextCursor(memo.document()->findBlockByNumber(5)));
        memo.moveCursor(QTextCursor::EndOfBlock);
        QCoreApplication::processEvents();
        m_clock.start();
        m_due = m_clock.nsecsElapsed();
    }

    // Waits for the next key to be due, types it and waits for the text to be repainted; the
    // key's time in ms.
    double typeNextKey() {
        m_due += m_pauseNs;
        while (m_clock.nsecsElapsed() < m_due)
            QCoreApplication::processEvents(
                QEventLoop::AllEvents,
                int(std::max<qint64>(1, (m_due - m_clock.nsecsElapsed()) / 1'000'000)));
        const qint64 before = m_painted.lastPaintNs();
        typeKey(m_memo);
        while (m_painted.lastPaintNs() == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            50);
        return double(m_painted.lastPaintNs() - m_due) / 1e6;
    }

private:
    QPlainTextEdit& m_memo;
    qint64 m_pauseNs;
    QElapsedTimer m_clock;
    PaintWatch m_painted;
    qint64 m_due = 0;
};

inline double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

} // namespace EditorTyping
