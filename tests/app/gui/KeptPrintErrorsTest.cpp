// The print-error list of the running program across restarts, through its own window: each
// run is an AgentApp of its own over the same folder.

#include "app/gui/AgentApp.h"
#include "app/gui/MainWindow.h"
#include "base/Clock.h"
#include "support/FakePrinterList.h"
#include "support/FakeWebSocketClient.h"
#include "support/QtPrinters.h"
#include "support/TcpSink.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

class KeptPrintErrorsTest : public ::testing::Test {
protected:
    // A failed job brings the main window back, whose first showing runs InitMyApp: it finds an
    // ID and a parameter service that refuses at once (its warning is answered like the
    // reprint question).
    void SetUp() override {
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(m_refusedService.port());
        QFile config(m_dir.filePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("PrinterID=KEPT01\r\nPrinterInfoURL=%1\r\nUpdateURL=%1\r\n")
                         .arg(nowhere)
                         .toLatin1());
    }

    // One run of the program: `body` gets its print-error list window; the main log's lines
    // are kept in m_logLines when the run ends.
    void run(const std::function<void(QDialog& list)>& body) {
        AgentApp app(m_dir.path() + u'/', {m_client, m_printers, m_clock});
        m_client.open(QStringLiteral("im.example"), 9101);
        m_client.accept();
        QDialog* list = nullptr;
        for (QWidget* window : app.mainWindow().findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (QLatin1String(window->metaObject()->className()) == QLatin1String("TForm4"))
                list = static_cast<QDialog*>(window);
        ASSERT_NE(list, nullptr);
        body(*list);
        m_logLines = app.agent().log().lines();
    }
    // Answers the reprint question of a failed job (and any other message box) with Cancel.
    void cancelQuestions(QTimer& poll) {
        QObject::connect(&poll, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->reject();
        });
        poll.start(10);
    }
    static QStringList rows(QDialog& list) {
        auto* box = list.findChild<QListWidget*>(QStringLiteral("ListBox1"));
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->item(i)->text();
        return texts;
    }

    QTemporaryDir m_dir;
    RefusedPort m_refusedService; // the parameter service's port, refused for the test's life
    FakeWebSocketClient m_client;
    FakePrinterList m_printers;
    SystemClock m_clock;
    QStringList m_logLines;
};

} // namespace

TEST_F(KeptPrintErrorsTest, AReprintThroughTheListLeavesTheOtherForTheNextStart) {
    RefusedPort refused; // nothing listens there: both jobs fail
    const quint16 port = refused.port();
    // Each row ends with the first words its receipt prints.
    const auto endsAre = [](const QStringList& rows, const QStringList& words) {
        if (rows.size() != words.size())
            return false;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (!rows.at(i).endsWith(words.at(i)))
                return false;
        return true;
    };
    const QString first = QStringLiteral("收银小票 No.1");
    const QString second = QStringLiteral("厨房单 3号桌");
    run([&](QDialog&) {
        QTimer poll;
        cancelQuestions(poll);
        m_client.receive(QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>576<c>"
                                        "D_TEXT,20,0,收银小票 No.1|0,12,40$")
                             .arg(port));
        m_client.receive(QStringLiteral("SRV<p><c>1<c>127.0.0.1<c>%1<c>576<c>"
                                        "D_TEXT,20,0,厨房单 3号桌|0,12,40$")
                             .arg(port));
    });

    // The next start: both, in order; the printer is back and the first is printed again.
    ASSERT_TRUE(refused.listen()); // the kernel takes the connection and the small page
    run([&](QDialog& list) {
        EXPECT_TRUE(endsAre(rows(list), {first, second})) << rows(list).join(u'\n').toStdString();
        list.show();
        list.findChild<QListWidget*>(QStringLiteral("ListBox1"))
            ->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        list.findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
        EXPECT_TRUE(endsAre(rows(list), {second})) << rows(list).join(u'\n').toStdString();
        list.hide();
    });
    EXPECT_TRUE(m_logLines.contains(QStringLiteral("保留了上次运行中 2 个打印失败的作业")));

    run([&](QDialog& list) { EXPECT_TRUE(endsAre(rows(list), {second})); });
    EXPECT_TRUE(m_logLines.contains(QStringLiteral("保留了上次运行中 1 个打印失败的作业")));
}
