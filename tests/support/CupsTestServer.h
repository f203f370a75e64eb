#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A private CUPS scheduler for tests of driver printing: its own configuration, spool and
// unix socket in a temporary folder, file devices allowed. Each queue of addQueue() writes its
// jobs to a file in that folder, unchanged: the queue's minimal PPD passes the PDF that driver
// printing sends straight through ("gziptoany" copies input that is not compressed). A raw
// queue (addRawQueue()) needs a socket device: on a file device CUPS runs no process at all
// for a raw job and nothing is written.
//
// instance() starts it once per test program (CTest runs each test in a program of its own, so
// each test has a scheduler and spool of its own) and points CUPS_SERVER at it, so it must be
// called before anything in the program touches Qt Print Support or libcups.
//
//   CupsTestServer& cups = CupsTestServer::instance();
//   if (!cups.running()) GTEST_SKIP() << cups.problem().toStdString();
//   ASSERT_TRUE(cups.addQueue("Receipt"));
//   ... print on "Receipt" ...
//   ASSERT_TRUE(cups.waitUntilIdle());
//   QByteArray pdf = cups.takeOutput("Receipt");
class CupsTestServer final {
public:
    // The server of this test program, started on the first call.
    [[nodiscard]] static CupsTestServer& instance();

    ~CupsTestServer();
    CupsTestServer(const CupsTestServer&) = delete;
    CupsTestServer& operator=(const CupsTestServer&) = delete;

    [[nodiscard]] bool running() const { return m_problem.isEmpty(); }
    // Why the server is not running (cupsd missing, failed to start ...).
    [[nodiscard]] QString problem() const { return m_problem; }
    [[nodiscard]] QString folder() const { return m_dir.path(); }

    // Adds an enabled queue that accepts jobs and writes each one to outputPath(name), its
    // default paper `pageSize` ("A4" or "Letter").
    [[nodiscard]] bool addQueue(const QString& name,
                                const QString& pageSize = QStringLiteral("A4"));
    // Adds an enabled queue without a driver ("lpadmin -m raw") on `deviceUri`
    // ("socket://127.0.0.1:PORT"), its default paper `media` when not empty (set as
    // "media-default": lpadmin drops "-o media=" on a queue without a driver).
    [[nodiscard]] bool addRawQueue(const QString& name, const QString& deviceUri,
                                   const QString& media = {});
    // The queue refuses every new job from now on.
    [[nodiscard]] bool rejectJobs(const QString& name);
    [[nodiscard]] bool setDefault(const QString& name);
    [[nodiscard]] QString outputPath(const QString& name) const;
    // Waits until no job is pending or printing.
    [[nodiscard]] bool waitUntilIdle(int timeoutMs = 30'000) const;
    // Number of completed jobs of the queue.
    [[nodiscard]] int completedJobs(const QString& name) const;
    // Number of the queue's jobs of a kind: "completed", "not-completed" or "all".
    [[nodiscard]] int jobCount(const QString& name, const QString& which) const;
    // The bytes the last job of the queue wrote; the file is removed. Empty when none.
    [[nodiscard]] QByteArray takeOutput(const QString& name) const;

    // Runs a CUPS client program against this server; false with the output in `error` when
    // it does not exit with 0.
    [[nodiscard]] bool runClient(const QString& program, const QStringList& arguments,
                                 QString* output = nullptr) const;

private:
    CupsTestServer();
    [[nodiscard]] QString start();
    [[nodiscard]] bool writeConfiguration() const;

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_cupsd;
    QString m_problem;
};
