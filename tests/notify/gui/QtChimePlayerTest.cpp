#include "notify/gui/QtChimePlayer.h"
#include "notify/ChimeFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

bool jackLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libjack");
}

// JACK's client library hangs for good on a lock that a process killed inside it left in
// /dev/shm, and GStreamer reaches for it whenever no other sound output answers (as on this
// machine): the chime's player must start without ever loading it.
TEST(QtChimePlayerTest, PlayingTheChimeNeverLoadsJack) {
    qunsetenv("GST_PLUGIN_FEATURE_RANK");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(ChimeFile::kFileName);
    ASSERT_TRUE(ChimeFile::writeIfMissing(path));
    QtChimePlayer player;
    // Making the player and opening the chime try the sound outputs there and then.
    player.play(path);
    EXPECT_FALSE(jackLoaded());
}

} // namespace
