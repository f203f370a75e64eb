#include "app/gui/AgentApp.h"
#include "app/gui/MainWindow.h"
#include "support/FakePrinterList.h"
#include "support/FakeWebSocketClient.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The main window's first showing reaches the modules: the chime file is written beside the
// program, once; a later showing leaves the file the operator put there.
TEST(FirstShowing, WritesTheChimeFileOnlyTheFirstTime) {
    QTemporaryDir dir;
    FakeWebSocketClient client;
    FakePrinterList printers;
    SystemClock clock;
    AgentApp app(dir.path() + u'/', {client, printers, clock});
    const QString chime = dir.filePath(QStringLiteral("dingdong.wav"));
    EXPECT_FALSE(QFile::exists(chime));

    app.mainWindow().show();
    EXPECT_EQ(QFileInfo(chime).size(), 50'044);

    ASSERT_TRUE(QFile::remove(chime));
    app.mainWindow().hide();
    app.mainWindow().show();
    EXPECT_FALSE(QFile::exists(chime));
}

} // namespace
