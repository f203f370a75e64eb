// The agent's windows as a window manager stacks them: each test has an X display and an
// openbox of its own, and runs zeb-test-stacking there for each case.

#include "support/ManagedDisplay.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kRunLimitMs = 120'000; // a last-resort failure limit, never a wait

struct Stacking {
    QStringList bottomToTop; // the windows' classes
    QString focus;
};

class WindowStackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_display.error().isEmpty()) << m_display.error().toStdString();
    }

    // Runs the probe with `arguments` and reads what it reported.
    Stacking probe(const QStringList& arguments) {
        QProcess probe;
        probe.setProcessEnvironment(m_display.environment());
        probe.start(QStringLiteral(ZEB_BIN_DIR "/zeb-test-stacking"), arguments);
        const bool ended = probe.waitForFinished(kRunLimitMs);
        const QString errors = QString::fromUtf8(probe.readAllStandardError());
        EXPECT_TRUE(ended && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            << errors.toStdString();
        Stacking stacking;
        for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n')) {
            if (line.startsWith(QStringLiteral("stacking: ")))
                stacking.bottomToTop = line.mid(10).split(u' ');
            else if (line.startsWith(QStringLiteral("focus: ")))
                stacking.focus = line.mid(7);
        }
        return stacking;
    }

private:
    QTemporaryDir m_home;
    ManagedDisplay m_display{m_home.path()};
};

// With the always-on-top confirm popup and the timed popup up, each question comes on top of
// both, with the focus. The timed popup, shown while the confirm popup stands, is above it.
TEST_F(WindowStackingTest, EveryQuestionComesAboveBothPopups) {
    struct Case {
        const char* question;
        const char* window;
    };
    for (const Case& c : {
             Case{"speech", "QMessageBox"},
             Case{"reprint", "QMessageBox"},
             Case{"update", "QMessageBox"},
             Case{"close", "QMessageBox"},
             Case{"push", "QMessageBox"},
             Case{"pushfailed", "QMessageBox"},
             Case{"encoding", "QMessageBox"},
             Case{"text", "QInputDialog"},
             Case{"file", "QFileDialog"},
             Case{"dialog", "QDialog"},
         }) {
        SCOPED_TRACE(c.question);
        const Stacking stacking =
            probe({QStringLiteral("question"), QString::fromUtf8(c.question)});
        const QString question = QString::fromUtf8(c.window);
        ASSERT_EQ(stacking.bottomToTop.size(), 4) << stacking.bottomToTop.join(u' ').toStdString();
        EXPECT_EQ(stacking.bottomToTop.last(), question);
        EXPECT_EQ(stacking.bottomToTop.first(), QStringLiteral("QMainWindow"));
        EXPECT_TRUE(stacking.bottomToTop.contains(QStringLiteral("TForm7")));
        EXPECT_TRUE(stacking.bottomToTop.contains(QStringLiteral("TForm5")));
        EXPECT_EQ(stacking.focus, question);
    }
    // The popup that came while the confirm popup stood is above it.
    const Stacking popups = probe({QStringLiteral("question"), QStringLiteral("speech")});
    EXPECT_LT(popups.bottomToTop.indexOf(QStringLiteral("TForm7")),
              popups.bottomToTop.indexOf(QStringLiteral("TForm5")));
}

// A timed popup that arrives comes above the window the operator works in (the modal print-data
// editor too), and leaves the focus there.
TEST_F(WindowStackingTest, ATimedPopupComesAboveWithoutTakingTheFocus) {
    struct Case {
        const char* scenario;
        QStringList bottomToTop;
        const char* focus;
    };
    for (const Case& c : {
             Case{"main", {QStringLiteral("QMainWindow"), QStringLiteral("TForm5")}, "QMainWindow"},
             Case{"editor",
                  {QStringLiteral("QMainWindow"), QStringLiteral("TEditPrintDataForm"),
                   QStringLiteral("TForm5")},
                  "TEditPrintDataForm"},
         }) {
        SCOPED_TRACE(c.scenario);
        const Stacking stacking = probe({QString::fromUtf8(c.scenario)});
        EXPECT_EQ(stacking.bottomToTop, c.bottomToTop);
        EXPECT_EQ(stacking.focus, QString::fromUtf8(c.focus));
    }
}

} // namespace
