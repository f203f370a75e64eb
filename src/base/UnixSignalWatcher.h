#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the owning thread (through a self-pipe, the
// only safe way out of a signal handler), so that they can close the agent as a confirmed
// close does. Each signal also arms the CloseDeadline at once, in the handler: the close ends in
// time even when the user-interface thread comes to the pipe late or never.
class UnixSignalWatcher final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UnixSignalWatcher)

public:
    explicit UnixSignalWatcher(QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};
