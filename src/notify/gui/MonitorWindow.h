#pragma once

#include <QStringList>
#include <QWidget>

class Monitor;
class QPlainTextEdit;

// The monitor window ("监控窗口"): shows the monitor's text, follows its switch, and turns the
// switch off when the operator closes it.
class TJK_Form final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJK_Form)

public:
    explicit TJK_Form(Monitor& monitor, QWidget* parent = nullptr);

protected:
    // FormClose: closing by the close box switches the monitor off.
    void closeEvent(QCloseEvent* event) override;

private:
    void appendLines(const QStringList& lines);
    void followSwitch(bool on);

    Monitor& m_monitor;
    QPlainTextEdit* m_memo = nullptr;
};
