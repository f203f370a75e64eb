#include "notify/EspeakVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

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
