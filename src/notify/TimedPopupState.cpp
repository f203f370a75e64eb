/*
 * Keeps the state of a popup that counts down and closes itself, and announces changes by signals.
 * prepare() sets the text and seconds, show() starts the count, and tick() takes it down to the
 * close.
 */
#include "notify/TimedPopupState.h"

#include "base/MyFunctions.h"

void TimedPopupState::prepare(const QString& Text, const QString& Close_Window) {
    QString text = Text;
    ReplaceSubStr(text, QStringLiteral("#Enter#"), QStringLiteral("\r"), true);
    m_t = Text::strToIntDef(Close_Window, kDefaultSeconds);
    m_text = text;
    ++m_serial;
    Q_EMIT textChanged();
    Q_EMIT changed();
}

void TimedPopupState::show() {
    if (m_showing)
        return;
    m_showing = true;
    if (m_t > 0)
        m_counting = true;
    Q_EMIT changed();
}

void TimedPopupState::ShowTimedPopup(const QString& Text, const QString& Close_Window) {
    prepare(Text, Close_Window);
    show();
}

void TimedPopupState::tick() {
    if (!m_counting)
        return;
    --m_t;
    m_caption = QStringLiteral("提示 ") + QString::number(m_t);
    // prepare() may set 0 while a count runs; the next tick then gives -1, which must end the
    // count too.
    if (m_t <= 0) {
        m_counting = false;
        m_showing = false;
    }
    Q_EMIT changed();
}

void TimedPopupState::close() {
    if (!m_showing)
        return;
    m_showing = false;
    Q_EMIT changed();
}
