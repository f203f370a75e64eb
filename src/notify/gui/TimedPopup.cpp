#include "notify/gui/TimedPopup.h"

#include "base/LogLine.h"
#include "base/MyFunctions.h"
#include "gui/WindowFrame.h"
#include "gui/WindowStacking.h"
#include "notify/TimedPopupState.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

TForm5::TForm5(QWidget* parent)
    : TForm5(std::make_unique<TimedPopupState>(), nullptr, parent) {}

TForm5::TForm5(TimedPopupState& state, QWidget* parent)
    : TForm5(nullptr, &state, parent) {}

TForm5::TForm5(std::unique_ptr<TimedPopupState> own, TimedPopupState* state, QWidget* parent)
    : QDialog(parent)
    , m_ownState(std::move(own))
    , m_state(m_ownState ? *m_ownState : *state) {
    setWindowFrame(*this, QStringLiteral("提示"), FrameStyle::Dialog, QSize(397, 262),
                   Placement::ScreenCentre);
    setModal(false);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFont(yaHeiFont(19));
    // Tab goes on to "关闭" rather than into the notice.
    Memo1->setTabChangesFocus(true);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(41);
    Button1 = new QPushButton(QStringLiteral("关闭"), panel);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(yaHeiFont(12));
    Button1->setAutoDefault(false);
    auto* buttons = new QHBoxLayout(panel);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Memo1);
    layout->addWidget(panel);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm5::tick);
    connect(Button1, &QPushButton::clicked, &m_state, &TimedPopupState::close);
    connect(&m_state, &TimedPopupState::textChanged, this, &TForm5::showText);
    connect(&m_state, &TimedPopupState::changed, this, &TForm5::follow);
    showText();
    follow();
}

TForm5::~TForm5() = default;

void TForm5::tick() {
    m_state.tick();
}

void TForm5::done(int result) {
    QDialog::done(result);
    m_state.close();
}

void TForm5::showText() {
    // Each carriage return starts a line of its own. The memo lays out the line under the
    // cursor at every blink, and every line when the text comes: it holds no more than a log
    // entry does.
    Memo1->setPlainText(Log::cutEntry(Text::splitLines(m_state.text(), false)).join(u'\n'));
    // A new popup while the window shows comes above what has covered it since.
    if (isVisible())
        raise();
}

void TForm5::follow() {
    setWindowTitle(m_state.caption());
    if (m_state.isCounting()) {
        if (!Timer1->isActive())
            Timer1->start();
    } else {
        Timer1->stop();
    }
    // A popup comes above every window of the agent, without taking the focus from what the
    // operator is doing; a modal notice takes it, being what the operator must answer.
    if (m_state.isShowing() && !isVisible())
        Stacking::showAbove(*this, isModal());
    else if (!m_state.isShowing() && isVisible())
        hide();
}
