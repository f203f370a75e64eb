#include "notify/EspeakVoice.h"
#include "support/EventLoop.h"
#include "support/PacedSoundOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

struct PacedVoice {
    PacedVoice()
        : output(new PacedSoundOutput)
        , voice(QLocale(QLocale::Chinese, QLocale::China), std::unique_ptr<SoundOutput>(output)) {}
    PacedSoundOutput* output;
    EspeakVoice voice;
};

// A text of a million characters speaks for hours: a stop ends it at its next piece, drops what
// was queued behind it, and the voice speaks again afterwards.
TEST(EspeakVoice, AStopEndsTheTextBeingSpokenAtItsNextPiece) {
    PacedVoice paced;
    PacedSoundOutput& output = *paced.output;
    ASSERT_TRUE(paced.voice.speak(millionCharacterSpeech()));
    ASSERT_TRUE(paced.voice.speak(QStringLiteral("下一条")));
    ASSERT_TRUE(spinEventLoopUntil([&] { return output.written > 0; }));
    paced.voice.stopSpeaking(); // returns: the test would run for hours otherwise
    EXPECT_EQ(output.opened, 1);
    EXPECT_EQ(output.closed, 1);
    const long stoppedAt = output.written;

    // Nothing more of the long text is written once the output is closed; the next text opens
    // it again.
    ASSERT_TRUE(paced.voice.speak(QStringLiteral("好")));
    EXPECT_TRUE(spinEventLoopUntil([&] { return output.written > stoppedAt; }));
    EXPECT_EQ(output.opened, 2);
    EXPECT_EQ(output.writesWhileClosed, 0);
}

// No sound output: the request fails with the reason and nothing is opened; an output that fails
// while speaking unbinds the engine, so that a later request fails and can ask again.
TEST(EspeakVoice, WithoutASoundOutputARequestFails) {
    PacedVoice paced;
    PacedSoundOutput& output = *paced.output;
    output.available = false;
    QString error;
    EXPECT_FALSE(paced.voice.speak(QStringLiteral("你好"), &error));
    EXPECT_EQ(error, QStringLiteral("no device"));
    EXPECT_EQ(output.opened, 0);

    output.available = true;
    output.failing = true;
    ASSERT_TRUE(paced.voice.speak(QStringLiteral("你好")));
    ASSERT_TRUE(spinEventLoopUntil([&] { return output.written > 0; }));
    output.available = false;
    EXPECT_TRUE(spinEventLoopUntil([&] { return !paced.voice.speak(QStringLiteral("x")); }));
}

TEST(EspeakVoice, ChineseTextIsSpokenInMandarinWhateverTheDesktop) {
    const struct {
        const char* text;
        QLocale::Language language;
        QLocale::Territory territory;
        const char* voice;
    } cases[] = {
        {"请到三号窗口取餐", QLocale::English, QLocale::UnitedStates, "cmn"},
        {"Order 12 请取餐", QLocale::German, QLocale::Germany, "cmn"},
        {"order ready", QLocale::Chinese, QLocale::China, "cmn"},
        {"Bestellung fertig", QLocale::German, QLocale::Germany, "de-de"},
        {"order ready", QLocale::C, QLocale::AnyTerritory, "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(
            EspeakVoice::voiceFor(QString::fromUtf8(c.text), QLocale(c.language, c.territory)),
            QString::fromUtf8(c.voice));
    }
}

// espeak-ng's retrieval mode: no sound card needed.
TEST(EspeakVoice, SynthesisesChineseSpeechIntoMemory) {
    QString error;
    const std::vector<short> samples = EspeakVoice::synthesizeToMemory(
        QStringLiteral("您好，请到三号窗口取餐"), QStringLiteral("cmn"), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // About two seconds of speech at 22,050 Hz, most of it far from silence.
    ASSERT_GT(samples.size(), 22'050u);
    const auto loud =
        std::count_if(samples.begin(), samples.end(), [](short s) { return std::abs(s) > 1000; });
    EXPECT_GT(loud, static_cast<long>(samples.size() / 10));
}

} // namespace
