/*
 * Mirrors a Monitor in a text box and lets the monitor's switch decide whether the window shows.
 * The constructor copies the lines collected so far, and later ones arrive by signal. Closing the
 * window turns the switch off, and turning the switch off hides the window.
 */
#include "notify/gui/MonitorWindow.h"

#include "base/Monitor.h"
#include "gui/WindowFrame.h"
#include "gui/WindowStacking.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TJK_Form::TJK_Form(Monitor& monitor, QWidget* parent)
    : QWidget(parent)
    , m_monitor(monitor)
    , m_memo(new QPlainTextEdit(this)) {
    setWindowFrame(*this, QStringLiteral("监控窗口"), FrameStyle::Sizeable, QSize(743, 515),
                   Placement::ScreenCentre);

    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_memo);

    // Lines from before the window existed are announced by no later signal, so they are fetched
    // once here.
    appendLines(m_monitor.lines());
    connect(&m_monitor, &Monitor::linesAdded, this, &TJK_Form::appendLines);
    connect(&m_monitor, &Monitor::cleared, m_memo, &QPlainTextEdit::clear);
    connect(&m_monitor, &Monitor::switched, this, &TJK_Form::followSwitch);
}

void TJK_Form::closeEvent(QCloseEvent* event) {
    // The switch has to follow the window, or the monitor would stay on after the operator closed
    // it.
    m_monitor.setOn(false);
    event->accept();
}

void TJK_Form::appendLines(const QStringList& lines) {
    for (const QString& line : lines)
        m_memo->appendPlainText(line);
}

void TJK_Form::followSwitch(bool on) {
    if (!on) {
        hide();
        return;
    }
    Stacking::showAbove(*this, true);
}
