// The print module keeps its print-error list across runs and asks the printer for its status
// when PrinterStatus=1: each "run" is a module of its own over the same state folder.

#include "print/DriverPrinting.h"
#include "print/PrintErrorFile.h"
#include "print/PrintModule.h"
#include "print/PrintUi.h"
#include "PrintTestSupport.h"
#include "support/EventLoop.h"
#include "support/FakePrinterList.h"
#include "support/ModuleFixture.h"
#include "support/StatusPrinter.h"
#include "support/TcpSink.h"

#include <QCoreApplication>
#include <QFile>

#include <memory>

namespace {

class CountingUi final : public PrintUi {
public:
    void restoreFromTray() override {}
    bool askReprint() override {
        ++questions;
        return false;
    }
    void showPrintErrorList() override {}
    void showNotice(const QString& key, const QString& text, bool update) override {
        notices << (key + (update ? QStringLiteral(" update: ") : QStringLiteral(" new: ")) + text);
    }
    void heldJobsChanged(int count) override { heldCount = count; }
    int questions = 0;
    QStringList notices; // "<printer> new: <text>" or "<printer> update: <text>"
    int heldCount = 0;
};

class NoDriver final : public DriverPrinting {
public:
    void MyPrint(PageCanvas&, const QString&, const QString&, int) override {}
};

const QString kScript = QStringLiteral("D_TEXT,20,0,欢迎光临 No.0001|-1,12,40$D_HX,0,576|-1,2,4$");

class PrintModuleKeepingTest : public ModuleFixture {
protected:
    void SetUp() override {
        m_client.open(QStringLiteral("im.example"), 9101);
        m_client.accept();
    }

    // The status time-out for a printer that answers: it never passes before the answers come.
    static constexpr int kAnswersComeMs = 10'000;

    // A new run of the module over the same folder; the last one ends first. `statusMs`: how
    // long the status answers are waited for (the agent's own 300 ms unless the printer answers).
    // `autoReprint`: the AutoReprint key's value.
    PrintModule& startRun(const QString& printerStatus = QString(), int statusMs = 300,
                          const QString& autoReprint = QString()) {
        m_module.reset();
        m_services.log().setText(QString());
        m_module = std::make_unique<PrintModule>(m_services, m_ui, m_printers, m_driver,
                                                 NetworkPrinter::Timeouts{2000, 2000, statusMs});
        AgentConfig config;
        config.PrinterStatus = printerStatus;
        config.AutoReprint = autoReprint;
        m_module->started(config);
        return *m_module;
    }
    void print(quint16 port, const QString& script = kScript, int width = 576) {
        m_client.receive(
            QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>%2<c>").arg(port).arg(width) + script);
    }
    bool logHas(const QString& text) const {
        const QStringList lines = log();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.contains(text); });
    }

    CountingUi m_ui;
    NoDriver m_driver;
    FakePrinterList m_printers;
    std::unique_ptr<PrintModule> m_module;
};

} // namespace

TEST_F(PrintModuleKeepingTest, FailedJobsSurviveARestartAndAReprintLeavesTheFile) {
    const RefusedPort nobody;
    const quint16 refused = nobody.port();
    PrintModule& first = startRun();
    print(refused, kScript);
    print(refused, QStringLiteral("D_TEXT,10,0,second\r\njob|0,12,30$"));
    const QStringList failed = first.printErrors().entries();
    ASSERT_EQ(failed.size(), 2);

    // Each keeps the line that said why it failed, across the restart too.
    const QString cause = first.printErrors().records().first().cause;
    EXPECT_TRUE(cause.contains(QString::number(refused))) << cause.toStdString();
    EXPECT_TRUE(logHas(cause));

    PrintModule& second = startRun();
    EXPECT_EQ(second.printErrors().entries(), failed);
    EXPECT_EQ(second.printErrors().records().first().cause, cause);
    EXPECT_TRUE(logHas(QStringLiteral("保留了上次运行中 2 个打印失败的作业")))
        << log().join(u'\n').toStdString();
    // The operator is offered the list with the question of a new failure.
    m_ui.questions = 0;
    second.firstActivated();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_ui.questions, 1);

    TcpSink printer;
    const auto reprint = [&](const QString& ip, const QString& info, int, int width, int height) {
        return second.MyPrintImage(ip, info, printer.port(), width, height);
    };
    EXPECT_EQ(second.printErrors().reprint(0, reprint), PrintErrorList::ReprintResult::Printed);

    PrintModule& third = startRun();
    EXPECT_EQ(third.printErrors().entries(), QStringList{failed.at(1)});
    EXPECT_TRUE(logHas(QStringLiteral("保留了上次运行中 1 个打印失败的作业")));
}

TEST_F(PrintModuleKeepingTest, APrintedJobLeavesNothingAndAnEmptyListAsksNothing) {
    PrintModule& first = startRun();
    TcpSink printer;
    print(printer.port());
    EXPECT_EQ(first.printErrors().count(), 0);

    PrintModule& second = startRun();
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("print-job.json"))));
    EXPECT_EQ(second.printErrors().count(), 0);
    EXPECT_FALSE(logHas(QStringLiteral("保留了上次运行")));
    second.firstActivated();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_ui.questions, 0);
}

// A printer that hangs up halfway through the page: the job is kept, across a restart too.
TEST_F(PrintModuleKeepingTest, AJobWhosePrinterHungUpHalfwayIsKept) {
    PrintModule& first = startRun();
    TcpSink printer(200);
    // About 25 MB, more than loopback's socket buffers take in before the reset comes.
    const QString tall = QStringLiteral("D_SX,10,0,99000|-1,4,-1$");
    print(printer.port(), tall, 2000);
    ASSERT_EQ(first.printErrors().count(), 1);
    EXPECT_EQ(PrintErrorList::fieldsOf(first.printErrors().entries().first()).script, tall);
    EXPECT_EQ(startRun().printErrors().count(), 1);
}

// At the next start, and while the agent runs for weeks.
TEST_F(PrintModuleKeepingTest, OldJobsAreDroppedWithOneLine) {
    const RefusedPort nobody;
    const quint16 refused = nobody.port();
    const auto dropLines = [this] {
        const QStringList lines = log();
        return std::count_if(lines.begin(), lines.end(), [](const QString& l) {
            return l ==
                   QStringLiteral("丢弃了 1 个打印错误记录 (超过 7 天，或超出 1000 个 / 50 MB)");
        });
    };
    PrintModule& first = startRun();
    print(refused);
    m_clock.advanceMs(qint64(8) * 24 * 3600 * 1000);
    PrintModule& second = startRun();
    EXPECT_EQ(second.printErrors().count(), 0);
    EXPECT_EQ(dropLines(), 1) << log().join(u'\n').toStdString();
    (void)first;

    print(refused, QStringLiteral("S1"));
    m_clock.advanceMs(qint64(8) * 24 * 3600 * 1000);
    print(refused, QStringLiteral("S2"));
    ASSERT_EQ(second.printErrors().count(), 1);
    EXPECT_EQ(PrintErrorList::fieldsOf(second.printErrors().entries().first()).script,
              QStringLiteral("S2"));
    // While the agent runs, the line comes once the burst of failures is over.
    EXPECT_TRUE(spinEventLoopUntil([&] { return dropLines() == 2; }))
        << log().join(u'\n').toStdString();
    EXPECT_EQ(startRun().printErrors().count(), 1);
}

namespace {

// The answers of a printer in each state, bits as ESC/POS gives them.
const std::map<int, char> kWell = {{1, 0x12}, {2, 0x12}, {4, 0x12}};
const std::map<int, char> kPaperOut = {{1, 0x1a}, {2, 0x32}, {4, 0x72}};
const std::map<int, char> kCoverOpen = {{1, 0x1a}, {2, 0x16}, {4, 0x12}};
const std::map<int, char> kError = {{1, 0x1a}, {2, 0x52}, {4, 0x12}};
const std::map<int, char> kSilent = {};
const std::map<int, char> kGarbled = {{1, 0x41}, {2, 0x41}, {4, 0x41}};
const QByteArray kRequest("\x10\x04\x01\x10\x04\x02\x10\x04\x04", 9);

} // namespace

TEST_F(PrintModuleKeepingTest, WithPrinterStatusAFaultKeepsTheJobAndSilencePrints) {
    const struct {
        const char* name;
        std::map<int, char> answers;
        bool printed;
        QString logLine; // after "127.0.0.1:<port>: "
    } cases[] = {
        {"well", kWell, true, {}},
        {"paper out", kPaperOut, false, QStringLiteral("打印机缺纸")},
        {"cover open", kCoverOpen, false, QStringLiteral("打印机盖打开")},
        {"error", kError, false, QStringLiteral("打印机出错")},
        {"silent", kSilent, true, QStringLiteral("打印机没有及时回答状态查询，照常打印")},
        {"garbled", kGarbled, true, QStringLiteral("打印机状态回答无法识别 (41 41 41)，照常打印")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the silent printer needs the time-out to pass.
        PrintModule& module =
            startRun(QStringLiteral("1"), c.answers.empty() ? 300 : kAnswersComeMs);
        const int kept = module.printErrors().count(); // from the cases before
        StatusPrinter printer(c.answers);
        print(printer.port());
        EXPECT_EQ(module.printErrors().count(), kept + (c.printed ? 0 : 1));
        const QString prefix = QStringLiteral("127.0.0.1:%1: ").arg(printer.port());
        if (c.logLine.isEmpty())
            EXPECT_FALSE(logHas(prefix)) << log().join(u'\n').toStdString();
        else
            EXPECT_TRUE(log().contains(prefix + c.logLine)) << log().join(u'\n').toStdString();
        if (c.printed) {
            EXPECT_TRUE(printer.waitForBytes(kRequest.size() + 100));
            EXPECT_TRUE(printer.received().startsWith(kRequest));
        } else {
            EXPECT_EQ(printer.received(), kRequest) << "not one byte of the page";
        }
        m_module->shuttingDown();
    }
}

// Without PrinterStatus=1 (or with another value) no status is asked for or judged: a printer
// that sends its status unasked gets the job, and what it sent is read and dropped, so that the
// connection ends in order instead of with a reset.
TEST_F(PrintModuleKeepingTest, WithoutPrinterStatusNothingIsAskedOrJudged) {
    for (const QString& value : {QString(), QStringLiteral("0"), QStringLiteral("yes")}) {
        SCOPED_TRACE(value.toStdString());
        PrintModule& module = startRun(value);
        StatusPrinter printer(kPaperOut, QByteArray("\x1a\x32\x72", 3));
        print(printer.port());
        EXPECT_EQ(module.printErrors().count(), 0);
        EXPECT_EQ(printer.waitForEnd(), StatusPrinter::End::Orderly);
        EXPECT_GT(printer.received().size(), 100);
        EXPECT_FALSE(printer.received().startsWith("\x10\x04"));
        m_module->shuttingDown();
    }
}

TEST_F(PrintModuleKeepingTest, ThePortTestReportsTheStatusItRead) {
    PrintModule& plain = startRun();
    StatusPrinter paperOut(kPaperOut);
    EXPECT_EQ(plain.printPortTest(QStringLiteral("127.0.0.1:%1").arg(paperOut.port())),
              std::nullopt);
    EXPECT_EQ(plain.portTestStatus(), QString());

    PrintModule& asking = startRun(QStringLiteral("1"), kAnswersComeMs);
    EXPECT_EQ(asking.printPortTest(QStringLiteral("127.0.0.1:%1").arg(paperOut.port())),
              std::nullopt);
    EXPECT_EQ(asking.portTestStatus(), QStringLiteral("打印机状态 : 打印机缺纸"));
    StatusPrinter well(kWell);
    (void)asking.printPortTest(QStringLiteral("127.0.0.1:%1").arg(well.port()));
    EXPECT_EQ(asking.portTestStatus(), QStringLiteral("打印机状态 : 正常"));
    EXPECT_EQ(asking.printErrors().count(), 0) << "the port test makes no entry";
}

// Exactly the jobs the printer took are recent receipts: not a failed one, not the port test's
// log; a reprint from the print-error list is one. "再次打印" sends the same bytes again, and a
// copy that fails joins the print-error list.
TEST_F(PrintModuleKeepingTest, TheJobsThatPrintedAreRecentAndPrintAgainSendsTheSameBytes) {
    PrintModule& first = startRun();
    TcpSink printer;
    TcpSink logPrinter;
    const RefusedPort refusedPort;
    const quint16 refused = refusedPort.port();
    const QString failedScript = QStringLiteral("D_TEXT,10,0,failed|0,12,30$");
    print(printer.port());
    print(refused, failedScript);
    ASSERT_EQ(first.printPortTest(QStringLiteral("127.0.0.1:%1").arg(logPrinter.port())),
              std::nullopt);
    ASSERT_EQ(first.recentJobs().jobs().size(), 1);
    const QString printed = first.recentJobs().jobs().first().entry;
    EXPECT_EQ(printed,
              PrintErrorList::makeEntry(QStringLiteral("127.0.0.1"), kScript, printer.port(), 576));

    const auto reprint = [&](const QString& ip, const QString& info, int, int width, int height) {
        return first.MyPrintImage(ip, info, printer.port(), width, height);
    };
    ASSERT_EQ(first.printErrors().reprint(0, reprint), PrintErrorList::ReprintResult::Printed);
    ASSERT_EQ(first.recentJobs().jobs().size(), 2);
    EXPECT_EQ(PrintErrorList::fieldsOf(first.recentJobs().jobs().last().entry).script,
              failedScript);

    ASSERT_TRUE(first.printAgain(printed));
    ASSERT_TRUE(printer.waitForEndedConnections(3));
    EXPECT_FALSE(printer.connections().at(0).isEmpty());
    EXPECT_EQ(printer.connections().at(2), printer.connections().at(0));
    EXPECT_EQ(first.recentJobs().jobs().size(), 3);
    EXPECT_EQ(first.recentJobs().jobs().last().entry, printed);

    const QString unreachable =
        PrintErrorList::makeEntry(QStringLiteral("127.0.0.1"), kScript, refused, 576);
    EXPECT_FALSE(first.printAgain(unreachable));
    EXPECT_EQ(first.printErrors().entries(), QStringList{unreachable});
    EXPECT_TRUE(logHas(first.printErrors().records().first().cause));
    EXPECT_EQ(first.recentJobs().jobs().size(), 3);

    EXPECT_EQ(startRun().recentJobs().jobs().size(), 3);
}

namespace {

// Four receipts of one printer, told apart by their numbers.
QStringList numberedScripts() {
    QStringList scripts;
    for (int i = 1; i <= 4; ++i)
        scripts
            << QStringLiteral("D_TEXT,20,0,欢迎光临 No.000%1|-1,12,40$D_HX,0,576|-1,2,4$").arg(i);
    return scripts;
}

// The pages among `connections` (a probe's connection carries none), without the status
// request that leads each connection when `request` is given.
QList<QByteArray> pagesOf(const QList<QByteArray>& connections, const QByteArray& request = {}) {
    QList<QByteArray> pages;
    for (const QByteArray& bytes : connections)
        if (bytes.size() > request.size())
            pages << bytes.mid(request.size());
    return pages;
}

std::string sizesOf(const QList<QByteArray>& pages) {
    QStringList sizes;
    for (const QByteArray& page : pages)
        sizes << QString::number(page.size());
    return sizes.join(u' ').toStdString();
}

QList<QByteArray> expectedPages(const QStringList& scripts) {
    QList<QByteArray> pages;
    for (const QString& script : scripts)
        pages << PrintTest::expectedStream(script, 576);
    return pages;
}

} // namespace

// AutoReprint=1 against a printer that is not there yet: the first job fails and is held, the
// operator is told once (the notice's count follows the queue), and the next ones join its queue
// unprinted; once the printer listens on
// that address the next tick prints all four, oldest first, each once; a restart prints nothing.
TEST_F(PrintModuleKeepingTest, HeldJobsPrintThemselvesInOrderOnceThePrinterListens) {
    const RefusedPort address = RefusedPort::forALaterServer(); // nothing listens yet
    const QStringList scripts = numberedScripts();
    PrintModule& first = startRun(QString(), 300, QStringLiteral("1"));
    for (int i = 0; i < 3; ++i)
        print(address.port(), scripts.at(i));
    ASSERT_EQ(first.printErrors().count(), 3);
    EXPECT_EQ(m_ui.questions, 0);
    const QString notice =
        QStringLiteral("打印机 127.0.0.1:%1 无法连接，1 张小票等待中，恢复后自动打印")
            .arg(address.port());
    EXPECT_EQ(log().count(notice), 1) << log().join(u'\n').toStdString();
    // One notice, its count kept true as the others join the queue; the tooltip's count too.
    const QString key = QStringLiteral("127.0.0.1:%1").arg(address.port());
    const auto noticeOf = [&](int count, bool update) -> QString {
        return key + (update ? QStringLiteral(" update: ") : QStringLiteral(" new: ")) +
               QStringLiteral("打印机 %1 无法连接，%2 张小票等待中，恢复后自动打印")
                   .arg(key)
                   .arg(count);
    };
    EXPECT_EQ(m_ui.notices,
              (QStringList{noticeOf(1, false), noticeOf(2, true), noticeOf(3, true)}));
    EXPECT_EQ(m_ui.heldCount, 3);

    // Tried while nothing listens: still held, and no new notice.
    first.heldJobs().tick();
    ASSERT_TRUE(spinEventLoopUntil([&] { return !first.heldJobs().busy(); }));
    print(address.port(), scripts.at(3));
    EXPECT_EQ(first.printErrors().count(), 4);
    EXPECT_EQ(first.heldJobs().count(), 4);
    EXPECT_EQ(log().count(notice), 1);
    EXPECT_EQ(m_ui.notices.size(), 4);
    EXPECT_EQ(m_ui.notices.last(), noticeOf(4, true));
    EXPECT_EQ(m_ui.heldCount, 4);

    TcpSink printer(-1, address.port());
    first.heldJobs().tick();
    const QString recovered =
        QStringLiteral("打印机 127.0.0.1:%1 恢复，已自动打印 4 张小票").arg(address.port());
    ASSERT_TRUE(spinEventLoopUntil([&] { return log().contains(recovered); }, 20'000))
        << log().join(u'\n').toStdString();
    ASSERT_TRUE(printer.waitForEndedConnections(5)); // the probe and the four jobs
    EXPECT_TRUE(pagesOf(printer.connections()) == expectedPages(scripts))
        << sizesOf(pagesOf(printer.connections())) << " / " << sizesOf(expectedPages(scripts));
    EXPECT_EQ(first.printErrors().count(), 0);
    EXPECT_EQ(m_ui.heldCount, 0);
    ASSERT_TRUE(first.waitUntilSaved());

    PrintModule& second = startRun(QString(), 300, QStringLiteral("1"));
    EXPECT_EQ(second.printErrors().count(), 0);
    second.heldJobs().tick();
    EXPECT_FALSE(second.heldJobs().busy());
    EXPECT_EQ(printer.connections().size(), 5);
}

// With PrinterStatus=1 the printer is there but out of paper: the probe asks and judges its
// status, and nothing goes out until it answers well.
TEST_F(PrintModuleKeepingTest, HeldJobsWaitForAPrinterOutOfPaperAndPrintWhenItIsWell) {
    const QStringList scripts = numberedScripts();
    StatusPrinter printer(kPaperOut);
    PrintModule& module = startRun(QStringLiteral("1"), kAnswersComeMs, QStringLiteral("1"));
    for (int i = 0; i < 3; ++i)
        print(printer.port(), scripts.at(i));
    print(printer.port(), scripts.at(3));
    EXPECT_EQ(module.printErrors().count(), 4);
    // The first was judged by the printer; the others joined its queue without a connection.
    EXPECT_EQ(printer.connections(), 1);
    EXPECT_EQ(log().count(QStringLiteral("打印机 127.0.0.1:%1 缺纸，1 张小票等待中，恢复后自动打印")
                              .arg(printer.port())),
              1)
        << log().join(u'\n').toStdString();

    module.heldJobs().tick();
    ASSERT_TRUE(spinEventLoopUntil([&] { return !module.heldJobs().busy(); }));
    EXPECT_EQ(printer.connections(), 2); // the probe, which found the paper still out
    EXPECT_EQ(module.printErrors().count(), 4);

    printer.setAnswers(kWell);
    module.heldJobs().tick();
    ASSERT_TRUE(spinEventLoopUntil([&] { return !module.heldJobs().busy(); }, 20'000));
    ASSERT_TRUE(spinEventLoopUntil([&] { return printer.deliveries().size() == 7; }, 20'000));
    EXPECT_TRUE(pagesOf(printer.deliveries(), kRequest) == expectedPages(scripts));
    EXPECT_EQ(module.printErrors().count(), 0);
    EXPECT_TRUE(log().contains(
        QStringLiteral("打印机 127.0.0.1:%1 恢复，已自动打印 4 张小票").arg(printer.port())));
}

// Without the key a failure asks as it always did, and nothing is tried again unasked.
TEST_F(PrintModuleKeepingTest, WithoutAutoReprintNothingIsSentAgain) {
    const RefusedPort address = RefusedPort::forALaterServer();
    PrintModule& module = startRun();
    print(address.port());
    print(address.port());
    EXPECT_EQ(m_ui.questions, 2);
    TcpSink printer(-1, address.port());
    module.heldJobs().tick();
    EXPECT_FALSE(module.heldJobs().busy());
    QCoreApplication::processEvents();
    EXPECT_EQ(module.printErrors().count(), 2);
    EXPECT_TRUE(printer.connections().isEmpty());
}

// The operator reprints a held job by hand while the probe that found the printer back is on
// its way: the queue prints the rest, and that job once.
TEST_F(PrintModuleKeepingTest, AHeldJobReprintedByHandPrintsOnce) {
    const RefusedPort address = RefusedPort::forALaterServer();
    const QStringList scripts = numberedScripts().mid(0, 2);
    PrintModule& module = startRun(QString(), 300, QStringLiteral("1"));
    for (const QString& script : scripts)
        print(address.port(), script);
    ASSERT_EQ(module.printErrors().count(), 2);

    TcpSink printer(-1, address.port());
    module.heldJobs().tick(); // its answer comes through the event loop, after the reprint
    const auto reprint = [&](const QString& ip, const QString& info, int port, int width,
                             int height) {
        return module.MyPrintImage(ip, info, port, width, height);
    };
    EXPECT_EQ(module.printErrors().reprint(0, reprint), PrintErrorList::ReprintResult::Printed);
    ASSERT_TRUE(spinEventLoopUntil([&] { return !module.heldJobs().busy(); }, 20'000));
    ASSERT_TRUE(printer.waitForEndedConnections(3));
    EXPECT_TRUE(pagesOf(printer.connections()) == expectedPages(scripts))
        << sizesOf(pagesOf(printer.connections())) << " / " << sizesOf(expectedPages(scripts));
    EXPECT_TRUE(log().contains(
        QStringLiteral("打印机 127.0.0.1:%1 恢复，已自动打印 1 张小票").arg(address.port())));
}

// A page that can never print (taller than a receipt can be) stays in the list for the operator
// but holds up none of the jobs behind it, and is not tried again.
TEST_F(PrintModuleKeepingTest, AnUnprintablePageDoesNotHoldUpTheQueue) {
    const RefusedPort address = RefusedPort::forALaterServer();
    const QStringList scripts = numberedScripts().mid(0, 2);
    const QString tall = QStringLiteral("D_HX,0,100|2000000000,2,-1$");
    PrintModule& module = startRun(QString(), 300, QStringLiteral("1"));
    print(address.port(), scripts.at(0));
    print(address.port(), tall);
    print(address.port(), scripts.at(1));
    ASSERT_EQ(module.heldJobs().count(), 3);

    TcpSink printer(-1, address.port());
    module.heldJobs().tick();
    ASSERT_TRUE(spinEventLoopUntil([&] { return !module.heldJobs().busy(); }, 20'000));
    ASSERT_TRUE(printer.waitForEndedConnections(4)); // the probe, the tall page's and two jobs
    EXPECT_TRUE(pagesOf(printer.connections()) == expectedPages(scripts));
    ASSERT_EQ(module.printErrors().count(), 1);
    EXPECT_EQ(PrintErrorList::fieldsOf(module.printErrors().entries().first()).script, tall);
    EXPECT_EQ(module.heldJobs().count(), 0);
    module.heldJobs().tick();
    EXPECT_FALSE(module.heldJobs().busy());
    EXPECT_TRUE(log().contains(
        QStringLiteral("打印机 127.0.0.1:%1 恢复，已自动打印 2 张小票").arg(address.port())));
}

// While a printer reads a held job slowly, the job is in flight and the window's thread is free:
// a reprint of it by hand is refused and sends nothing, a delete by hand leaves it (and deletes
// the job behind it, which is then never sent), and the queue prints the rest once each.
TEST_F(PrintModuleKeepingTest, AHeldJobOnItsWayIsNeitherReprintedNorDeletedByHand) {
    const RefusedPort address = RefusedPort::forALaterServer();
    const QStringList scripts = numberedScripts().mid(0, 3);
    PrintModule& module = startRun(QString(), 300, QStringLiteral("1"));
    for (const QString& script : scripts)
        print(address.port(), script);
    PrintErrorList& list = module.printErrors();
    ASSERT_EQ(list.count(), 3);
    const QString first = list.records().at(0).id;
    const QString second = list.records().at(1).id;

    // Its small receive buffer, read at 2 KB/s, holds each page's last byte back for a while.
    StatusPrinter printer(
        {.receiveBufferBytes = 1024, .bytesPerSecond = 2000, .port = address.port()});
    module.heldJobs().tick();
    ASSERT_TRUE(spinEventLoopUntil([&] { return list.isInFlight(first); }, 20'000));
    int printedByHand = 0;
    const auto reprint = [&](const QString& ip, const QString& info, int port, int width,
                             int height) {
        ++printedByHand;
        return module.MyPrintImage(ip, info, port, width, height);
    };
    EXPECT_EQ(list.reprint(0, reprint), PrintErrorList::ReprintResult::InFlight);
    EXPECT_EQ(list.reprintEach({first}, reprint), 0);
    EXPECT_EQ(printedByHand, 0);
    EXPECT_EQ(list.removeByHand({first, second}), 1);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.records().at(0).id, first);

    ASSERT_TRUE(spinEventLoopUntil([&] { return !module.heldJobs().busy(); }, 30'000))
        << log().join(u'\n').toStdString();
    ASSERT_TRUE(spinEventLoopUntil([&] { return printer.deliveries().size() == 3; }, 20'000));
    const QList<QByteArray> expected = expectedPages({scripts.at(0), scripts.at(2)});
    EXPECT_TRUE(pagesOf(printer.deliveries()) == expected)
        << sizesOf(pagesOf(printer.deliveries())) << " / " << sizesOf(expected);
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(list.isInFlight(first));
    EXPECT_TRUE(log().contains(
        QStringLiteral("打印机 127.0.0.1:%1 恢复，已自动打印 2 张小票").arg(address.port())));
}

// The close while a held job is on its way to a printer that stopped reading: the job's
// connection is cut and the job stays held for the next start.
TEST_F(PrintModuleKeepingTest, TheCloseCutsAHeldJobOnItsWayAndKeepsIt) {
    const RefusedPort address = RefusedPort::forALaterServer();
    // About 25 MB, more than the socket buffers take in.
    const QString tall = QStringLiteral("D_SX,10,0,99000|-1,4,-1$");
    PrintModule& module = startRun(QString(), 300, QStringLiteral("1"));
    print(address.port(), tall, 2000);
    ASSERT_EQ(module.heldJobs().count(), 1);
    StatusPrinter printer({.stopReadingAfter = 100'000, .port = address.port()});
    module.heldJobs().tick();
    ASSERT_TRUE(spinEventLoopUntil([&] { return printer.received().size() >= 100'000; }, 20'000));
    ASSERT_TRUE(module.printErrors().isInFlight(module.printErrors().records().first().id));

    module.shuttingDown();
    EXPECT_EQ(module.printErrors().count(), 1);
    EXPECT_EQ(startRun(QString(), 300, QStringLiteral("1")).heldJobs().count(), 1);
}
