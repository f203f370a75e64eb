#pragma once

#include <QString>
#include <QTcpServer>

// A stand-in network printer: takes each connection's bytes (bounded) and, when the agent
// closes the connection, writes them as job-NNNN.bin into the output folder and prints
// "printer: job <path> <n> bytes". The sandbox uses it where no page decoder is wired in.
class RawPrinterSink final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RawPrinterSink)

public:
    static constexpr qsizetype kMaxJobBytes = 64 * 1024 * 1024;

    explicit RawPrinterSink(QString outputDir, QObject* parent = nullptr);
    ~RawPrinterSink() override;

    [[nodiscard]] bool listen(quint16 port);
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] QString errorString() const { return m_server.errorString(); }

private:
    void onNewConnection();
    void writeJob(const QByteArray& bytes);

    QTcpServer m_server;
    QString m_outputDir;
    int m_jobs = 0;
};
