#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

// Reads standard input without blocking the event loop and emits each complete line (UTF-8,
// without its line break). At end of input it stops reading and the program keeps running.
// Over-long lines are dropped with a message instead of growing without bound.
class StdinLines final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StdinLines)

public:
    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;

    explicit StdinLines(QObject* parent = nullptr);

Q_SIGNALS:
    void lineRead(const QString& line);

private:
    void onReadable();

    QSocketNotifier m_notifier;
    QByteArray m_pending;
    bool m_skippingLongLine = false;
};
