#pragma once

#include <QDialog>

#include <memory>

class QPlainTextEdit;
class QPushButton;
class QTimer;
class TimedPopupState;

// The timed popup: a notice that closes itself after the configured number of seconds. The
// window shows its model: caption and visibility, and the text of each new popup (lines cut as
// the logs cut them), which the operator may then edit; its one-second Timer1 runs while the
// model counts and ticks it.
class TForm5 final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm5)

public:
    // A window with a model of its own (used on its own, or before a module is there).
    explicit TForm5(QWidget* parent = nullptr);
    // `state` must outlive the window.
    explicit TForm5(TimedPopupState& state, QWidget* parent = nullptr);
    ~TForm5() override;

    [[nodiscard]] TimedPopupState& state() { return m_state; }
    // Timer1Timer, also for tests that tick by hand.
    void tick();

protected:
    // Closed by its close box or Escape: as "关闭".
    void done(int result) override;

private:
    TForm5(std::unique_ptr<TimedPopupState> own, TimedPopupState* state, QWidget* parent);
    void showText();
    void follow();

    std::unique_ptr<TimedPopupState> m_ownState;
    TimedPopupState& m_state;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* Timer1 = nullptr;
};
