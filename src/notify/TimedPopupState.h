#pragma once

#include <QObject>
#include <QString>

// The timed popup (TForm5) without its widgets: the text, the seconds left `t`, the countdown
// switch, the caption and whether the window shows. Its window follows changed() and calls
// tick() once a second while isCounting(); a test calls tick() itself.
//
// The count starts only when the window is shown; a popup while the window shows replaces the
// text and resets `t` but starts no count that is off; closing with "关闭" hides the window and
// leaves the count running until it ends by itself; only the ticks change the caption.
class TimedPopupState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TimedPopupState)

public:
    static constexpr int kDefaultSeconds = 10;

    using QObject::QObject;

    // ShowTimedPopup steps 1 to 3: "#Enter#" becomes a carriage return, `t` is set from
    // Close_Window (10 when it is not an integer) and the text replaced (textChanged(), also
    // for the same text again: a new popup replaces what the operator typed).
    void prepare(const QString& Text, const QString& Close_Window);
    // Step 4: shows the window when it is not showing (FormShow then starts the count when
    // `t` is above 0).
    void show();
    void ShowTimedPopup(const QString& Text, const QString& Close_Window);

    // Timer1Timer: one second less, the caption "提示 " + t, and at 0 or below the count ends
    // and the window closes. Ignored while the count is off.
    void tick();
    // Button1Click, or the window closed by the operator: hides it; the count runs on.
    void close();

    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] const QString& caption() const { return m_caption; }
    [[nodiscard]] int t() const { return m_t; }
    [[nodiscard]] bool isShowing() const { return m_showing; }
    [[nodiscard]] bool isCounting() const { return m_counting; }
    // Counts the popups prepared: tells whether another one came meanwhile.
    [[nodiscard]] quint64 serial() const { return m_serial; }

Q_SIGNALS:
    // The caption, the count or the showing changed (or the text: textChanged() comes first).
    void changed();
    // A new popup brought its text. Only this puts a text into the window's memo, which the
    // operator may type into meanwhile.
    void textChanged();

private:
    QString m_text;
    QString m_caption = QStringLiteral("提示");
    int m_t = 0;
    bool m_showing = false;
    bool m_counting = false;
    quint64 m_serial = 0;
};
