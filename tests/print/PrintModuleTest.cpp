/*
 * Tests the print module end to end: server frames go in through a fake client, and the results
 * are read from the print-error list, the log and the counters of two fakes. One fake stands in
 * for the operator's window and answers its questions, the other for driver printing. Frames
 * starting 1 take the network path, where a refused port makes the job fail; frames starting 3
 * reach the driver. The remaining tests call the module directly for start-up, rendering and the
 * port test.
 */
#include "print/PrintModule.h"
#include "print/DriverPrinting.h"
#include "print/PrintUi.h"
#include "support/FakePrinterList.h"
#include "support/ModuleFixture.h"
#include "support/TcpSink.h"

#include <functional>

namespace {

class FakePrintUi final : public PrintUi {
public:
    void restoreFromTray() override { ++restores; }
    bool askReprint() override {
        // Counted before the callback runs, so a question opened from inside the callback would
        // show up in the total too.
        ++reprintQuestions;
        if (whileAsking)
            whileAsking(); // what arrives during the modal question's wait
        return reprintAnswer;
    }
    void showPrintErrorList() override { ++errorListShown; }

    std::function<void()> whileAsking;
    int restores = 0;
    int reprintQuestions = 0;
    bool reprintAnswer = false;
    int errorListShown = 0;
};

// Records driver jobs; a printer named "broken" refuses them.
class FakeDriver final : public DriverPrinting {
public:
    void MyPrint(PageCanvas& /*canvas*/, const QString& name, const QString& info,
                 int width) override {
        // Recorded before the throw, so a refused job still appears in the calls.
        calls << name + u'|' + info + u'|' + QString::number(width);
        if (name == QStringLiteral("broken"))
            throw PrintError(QStringLiteral("打印机 broken 拒绝了作业"));
    }
    QStringList calls;
};

// The module is built with the fixture, before SetUp opens the client, but started() is left to
// the test that needs it.
class PrintModuleTest : public ModuleFixture {
protected:
    void SetUp() override {
        m_client.open(QStringLiteral("im.example"), 9101);
        m_client.accept();
        m_services.log().setText(QString()); // the login lines are not the module's
    }

    FakePrintUi m_ui;
    FakeDriver m_driver;
    FakePrinterList m_printers;
    // Declared last because it is given references to the fakes above: they are built before it
    // and destroyed after it.
    PrintModule m_module{m_services, m_ui, m_printers, m_driver, NetworkPrinter::Timeouts{2000}};
};

TEST_F(PrintModuleTest, AFailedNetworkPrintIsKeptAndOffered) {
    const RefusedPort refused;
    const quint16 port = refused.port();
    m_ui.reprintAnswer = true;
    m_client.receive(QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>576<c>S").arg(port));
    // The entry orders its fields differently from the frame: the frame has address, port, width,
    // script, while the entry puts the script before port and width.
    EXPECT_EQ(m_module.printErrors().entries(),
              QStringList{QStringLiteral("1<c>127.0.0.1<c>S<c>%1<c>576").arg(port)});
    EXPECT_EQ(m_ui.restores, 1);
    EXPECT_EQ(m_ui.reprintQuestions, 1);
    EXPECT_EQ(m_ui.errorListShown, 1);
    EXPECT_TRUE(log().last().contains(QStringLiteral("127.0.0.1:%1").arg(port)))
        << log().last().toStdString();

    // A printer name that does not resolve fails the same way.
    m_ui.reprintAnswer = false;
    m_client.receive(QStringLiteral("SRV<p><c>1<c>A<c>9100<c>576<c>S"));
    EXPECT_EQ(m_module.printErrors().entries().last(), QStringLiteral("1<c>A<c>S<c>9100<c>576"));

    // Empty port and width fields fall back to 9100 and 800 in the entry.
    m_client.receive(QStringLiteral("SRV<p><c>1<c><c><c><c>D_HX,0,10|5,1,1$"));
    EXPECT_EQ(m_module.printErrors().entries().last(),
              QStringLiteral("1<c><c>D_HX,0,10|5,1,1$<c>9100<c>800"));
    // Still 1 from the first failure: the two later ones were answered with no, so the list was
    // not opened for them.
    EXPECT_EQ(m_ui.errorListShown, 1);
}

// Failed jobs that arrive while the question is open go to the list with their log lines; no
// second question opens inside the first.
TEST_F(PrintModuleTest, FailuresDuringTheQuestionJoinTheListWithoutASecondQuestion) {
    const RefusedPort refused;
    const QString frame =
        QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>576<c>S").arg(refused.port());
    constexpr int kFailures = 300;
    m_ui.whileAsking = [&] {
        // Starts at 1 because the outer frame that opens the question is itself the first failure:
        // 299 here and that one make 300.
        for (int i = 1; i < kFailures; ++i)
            m_client.receive(frame);
    };
    m_ui.reprintAnswer = true;
    m_client.receive(frame);
    EXPECT_EQ(m_ui.reprintQuestions, 1);
    EXPECT_EQ(m_ui.errorListShown, 1);
    EXPECT_EQ(m_module.printErrors().count(), kFailures);
    // Every frame names the same address and port, so the failure lines are identical and counting
    // copies of the last one counts them all.
    EXPECT_EQ(log().count(log().last()), kFailures); // one failure line each

    // Once the operator has answered, the next failure asks again.
    m_ui.whileAsking = nullptr;
    m_client.receive(frame);
    EXPECT_EQ(m_ui.reprintQuestions, 2);
}

TEST_F(PrintModuleTest, DriverPrintRemovesLineBreaksAndLogsFailures) {
    m_client.receive(QStringLiteral("SRV<p><c>3<c>Zebra<c>D_HX,0,10\r\n|5,1,1$\n"));
    m_client.receive(QStringLiteral("SRV<p><c>3<c>broken<c>X"));
    // The line breaks are gone both inside the script and at its end, and each driver job is
    // passed a width of 10000.
    EXPECT_EQ(m_driver.calls, (QStringList{QStringLiteral("Zebra|D_HX,0,10|5,1,1$|10000"),
                                           QStringLiteral("broken|X|10000")}));
    // The name stays that of the last printer tried, even though its driver refused the job.
    EXPECT_EQ(m_module.NowPrinterName(), QStringLiteral("broken"));
    EXPECT_EQ(log().mid(log().size() - 2),
              (QStringList{QStringLiteral("出现打印错误 : "),
                           QStringLiteral("打印机 broken 拒绝了作业")}));
}

TEST_F(PrintModuleTest, StartingListsTheInstalledPrinters) {
    m_module.started(AgentConfig{});
    EXPECT_EQ(log(), (QStringList{QStringLiteral("您的电脑一共安装了2个打印机"),
                                  QStringLiteral("HP"), QStringLiteral("Zebra"),
                                  QStringLiteral("默认打印机为:"), QStringLiteral("Zebra")}));
}

// GetAImageFromInfo logs the one reason a render failed, whether the script or the canvas
// failed.
TEST_F(PrintModuleTest, ARenderFailureLogsItsReason) {
    EXPECT_EQ(m_module.GetAImageFromInfo(QStringLiteral("D_HX,0,800|100,2,3$"), 576, 10000), 103);
    EXPECT_TRUE(log().isEmpty());
    // The script is the valid one used elsewhere, so the width of -1 is what fails; a failed
    // render returns 0.
    EXPECT_EQ(m_module.GetAImageFromInfo(QStringLiteral("D_HX,0,10|5,1,1$"), -1, 10000), 0);
    ASSERT_EQ(log().size(), 1);
    EXPECT_TRUE(log().last().startsWith(QStringLiteral("无法生成 -1")))
        << log().last().toStdString();
    EXPECT_EQ(m_module.GetAImageFromInfo(QStringLiteral("D_HX,0,800"), 576, 10000), 0);
    // Skipping the first line, left by the canvas failure, shows that the cut-off script added
    // exactly one line of its own.
    EXPECT_EQ(log().mid(1),
              QStringList{QStringLiteral("D_HX,0,800:'''' is not a valid integer value")});
}

TEST_F(PrintModuleTest, ThePortTestRefusesAPortThatIsNoNumber) {
    EXPECT_EQ(m_module.printPortTest(QStringLiteral("127.0.0.1:9z")),
              QStringLiteral("''9z'' is not a valid integer value"));
    const RefusedPort refused;
    // A well-formed port gives nullopt even when the connection is refused: the returned text is
    // for a malformed address, and the refusal is found in the log.
    EXPECT_EQ(m_module.printPortTest(QStringLiteral("127.0.0.1:%1").arg(refused.port())),
              std::nullopt);
    EXPECT_TRUE(log().last().contains(QStringLiteral("127.0.0.1:"))) << log().last().toStdString();
}

} // namespace
