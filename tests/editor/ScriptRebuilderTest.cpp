#include "editor/ScriptRebuilder.h"
#include "base/Clock.h"
#include "base/MainLog.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// A receipt that uses every command.
const QStringList kReceipt = {
    u"SET_Y,-1|10,-1,-1$"_s,
    u"D_TEXT,20,100,ZEB 测试小票|-1,14,40$"_s,
    u"D_HX,0,780|-1,2,10$"_s,
    u"D_FK,10,150,400,260|-1,2,-1$"_s,
    u"D_XX,420,150,540,260|-1,2,-1$"_s,
    u"D_SX,560,150,260|-1,2,-1$"_s,
    u"D_YQ,660,205,50|-1,3,-1$"_s,
    u"D_TMA,40,280,1234567890,520,90|-1,16,110$"_s,
    u"D_EWM,600,280,http://www.example.com|-1,120,180$"_s,
    u"D_TEXT,20,100,谢谢惠顾|420,9,30$"_s,
};

QStringList repeated(const QStringList& lines, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << lines[i % lines.size()];
    return out;
}

// What the window shows of a rebuild, to compare two rebuilds by.
struct Shown {
    std::vector<QString> controls; // name, line, rectangle, fault of each
    QString resultScript;
    int stoppedAtLine = -1;
    bool rendered = false;
    RenderResult::Outcome outcome = RenderResult::Outcome::Rendered;
    int pageHeight = 0;
    QString renderError;
    QString status;
    bool operator==(const Shown&) const = default;
};

Shown shown(const ScriptRebuild& rebuild) {
    Shown out;
    for (const PreviewControl& c : rebuild.controls)
        out.controls.push_back(u"%1 %2 (%3,%4 %5x%6) %7"_s.arg(c.name)
                                   .arg(c.line)
                                   .arg(c.left)
                                   .arg(c.top)
                                   .arg(c.width)
                                   .arg(c.height)
                                   .arg(c.fault));
    out.resultScript = rebuild.resultScript;
    out.stoppedAtLine = rebuild.stoppedAtLine;
    out.rendered = rebuild.rendered;
    out.outcome = rebuild.render.outcome;
    out.pageHeight = rebuild.render.pageHeight;
    out.renderError = rebuild.render.error;
    out.status = rebuild.statusText();
    return out;
}

// The results a rebuilder delivers, in order.
struct Deliveries {
    explicit Deliveries(ScriptRebuilder& rebuilder) {
        QObject::connect(&rebuilder, &ScriptRebuilder::ready,
                         [this](std::shared_ptr<const EditorResult> r) { results.push_back(r); });
    }
    std::vector<std::shared_ptr<const EditorResult>> results;
};

// The worker's result is the rebuild of the whole script on the window's thread: the same
// previews, result script, stop, render and painted page, with the page or without it.
TEST(ScriptRebuilder, TheWorkersResultIsTheFullRebuild) {
    const struct {
        const char* what;
        QStringList lines;
    } cases[] = {
        {"a receipt", kReceipt},
        {"a long script", repeated(kReceipt, 3000)},
        {"a stop at a bad line", {kReceipt[0], kReceipt[1], u"D_HX,a,800|-1,2,3$"_s, kReceipt[2]}},
        {"a line that cannot be drawn", {kReceipt[1], u"D_TMA,0,40,12a4,300,80|-1,9,90$"_s}},
        {"a render failure", {u"D_TEXT,20,100,x;FOO,a|-1,9,30$"_s}},
        {"a page taller than a receipt", {u"SET_Y,-1|1000000,-1,-1$"_s, kReceipt[2]}},
        {"an empty script", {QString()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrintDataEditor editor;
        ScriptRebuild expected = editor.rebuildPreviews(c.lines);
        const Shown previews = shown(expected);
        editor.renderResult(expected);
        const QImage expectedPage = editor.paintResult(expected);

        ScriptRebuilder rebuilder;
        const Deliveries delivered(rebuilder);
        for (const bool withPage : {false, true}) {
            SCOPED_TRACE(withPage ? "with the page" : "without the page");
            const quint64 generation = rebuilder.request(c.lines, withPage);
            rebuilder.waitForLatest();
            ASSERT_FALSE(delivered.results.empty());
            const EditorResult& result = *delivered.results.back();
            EXPECT_EQ(result.generation, generation);
            EXPECT_FALSE(result.rebuild.stopped);
            EXPECT_EQ(shown(result.rebuild), withPage ? shown(expected) : previews);
            EXPECT_EQ(result.page, withPage ? expectedPage : QImage());
        }
        EXPECT_EQ(delivered.results.size(), 2u);
    }
}

// Only the last request's result reaches the window, once: a result that arrives after a newer
// request (its posted copy, or one a newer request took the place of) is dropped.
TEST(ScriptRebuilder, AResultArrivingAfterANewerRequestIsDropped) {
    ScriptRebuilder rebuilder;
    const Deliveries delivered(rebuilder);
    const QStringList first = {kReceipt[2]};
    const QStringList second = {kReceipt[1], kReceipt[2]};

    rebuilder.request(first, false);
    ASSERT_NE(rebuilder.waitForFinished(), nullptr); // made, and on its way to this thread
    const quint64 newer = rebuilder.request(second, false);
    // The older result's posted copy is handled now; the newer one may have been posted too.
    QCoreApplication::sendPostedEvents();
    for (const auto& result : delivered.results)
        EXPECT_EQ(result->generation, newer) << "the older result came after a newer request";
    rebuilder.waitForLatest(); // delivered now; its posted copy waits behind it
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(delivered.results.size(), 1u) << "delivered once";
    EXPECT_EQ(delivered.results.back()->generation, newer);
    EXPECT_EQ(delivered.results.back()->rebuild.controls.size(), 2u);

    // A long rebuild that a newer request overtakes is never shown, whether it was stopped or
    // had finished.
    const QStringList longScript = repeated(kReceipt, 20000);
    for (int round = 0; round < 3; ++round) {
        rebuilder.request(longScript, true);
        const quint64 last = rebuilder.request(first, true);
        rebuilder.waitForLatest();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(delivered.results.size(), 2u + size_t(round));
        EXPECT_EQ(delivered.results.back()->generation, last);
        EXPECT_EQ(delivered.results.back()->rebuild.controls.size(), 1u);
    }
}

// The render failures of the results delivered reach the main log, once each.
TEST(ScriptRebuilder, RenderFailuresOfDeliveredResultsGoToTheMainLog) {
    QTemporaryDir dir;
    SystemClock clock;
    MainLog log(dir.path() + u'/', clock);
    ScriptRebuilder rebuilder(&log);
    rebuilder.request({u"D_TEXT,20,100,x;FOO,a|-1,9,30$"_s}, true);
    rebuilder.waitForLatest();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(log.lines(), QStringList{u"D_TEXT,20,100,x;FOO,a|-1,9,30:''a'' is not a valid "
                                       u"integer value"_s});
}

// A rebuild stopped before its end is marked so, and gives no page: the worker drops it.
TEST(ScriptRebuilder, AStoppedRebuildIsMarkedIncomplete) {
    std::stop_source stop;
    stop.request_stop();
    PrintDataEditor editor;
    ScriptRebuild previews = editor.rebuildPreviews(kReceipt, stop.get_token());
    EXPECT_TRUE(previews.stopped);
    EXPECT_TRUE(previews.controls.empty());

    ScriptRebuild whole = editor.rebuildPreviews(kReceipt);
    ASSERT_FALSE(whole.stopped);
    editor.renderResult(whole, stop.get_token());
    EXPECT_TRUE(whole.stopped);
    EXPECT_EQ(whole.render.outcome, RenderResult::Outcome::Stopped);
    EXPECT_TRUE(editor.paintResult(whole).isNull());
}

} // namespace
