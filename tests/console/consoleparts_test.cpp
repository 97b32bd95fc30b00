// The console's parts on their own rules: the engine's news carries what happened (which stream, which play, how it
// ended; which measurement), and the snapshot shows what the slots hold without an engine handle, with the gain a
// start gets from the same rule that sets it.
#include "console/consolefixture.h"
#include "console/enginenews.h"

#include <QEventLoop>
#include <QTimer>
#include <cmath>

namespace audio = klangor::audio;

namespace {

// Joins the fixture's engine to an EngineNews, so a test can compare what the engine call returned
// with what the signal carried. The member news is built before the constructor body calls Init,
// and goes before the base's engine that it refers to.
class News : public EngineFixture
{
protected:
    News() { engine->Init(0, rate, 0, nullptr, nullptr); }

    audio::Handle open(const QString& path)
    {
        // UNICODE_PATH goes with utf16(): the pointer is to UTF-16 text that belongs to path, so
        // path must stay unchanged during the call.
        return engine->StreamCreateFile(false, path.utf16(), 0, 0, audio::UNICODE_PATH);
    }

    EngineNews news{*engine};
};

TEST_F(News, AnEndCarriesItsStreamItsPlayAndHowItEnded)
{
    struct End
    {
        audio::Handle stream;
        std::uint64_t play;
        EngineNews::EndCause cause;
    };
    std::vector<End> ends;
    QObject::connect(&news, &EngineNews::streamEnded,
                     [&](audio::Handle stream, std::uint64_t play, EngineNews::EndCause cause) {
                         ends.push_back({stream, play, cause});
                     });
    const audio::Handle stream = open(writeWav(QStringLiteral("short.wav"), 0.5));
    // Watched once for both plays: the second start below gets its end reported without another
    // watchEnd.
    news.watchEnd(stream);

    const std::uint64_t first = engine->ChannelStart(stream, 1.0f, 1.0f);
    // One second on a file of half a second, so the end surely falls within this stretch.
    play(1.0);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].stream, stream);
    EXPECT_EQ(ends[0].play, first);
    EXPECT_EQ(ends[0].cause, EngineNews::EndCause::PlayedOut);

    // The same stream under a new play number, by which a listener can tell a late end of the
    // first play from the end of this one.
    const std::uint64_t second = engine->ChannelStart(stream, 1.0f, 1.0f);
    EXPECT_NE(second, first);
    play(1.0);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].play, second);
    engine->StreamFree(stream);
}

TEST_F(News, AMeasurementCarriesItsResult)
{
    const audio::Handle stream = open(writeWav(QStringLiteral("tone.wav"), 1.0));
    std::vector<std::pair<audio::Handle, audio::Loudness>> measured;
    QEventLoop told;
    QObject::connect(&news, &EngineNews::loudnessMeasured, [&](audio::Handle channel, const audio::Loudness& loudness) {
        measured.emplace_back(channel, loudness);
        told.quit();
    });
    ASSERT_TRUE(engine->ChannelAnalyzeLoudness(stream));
    QTimer::singleShot(60000, &told, &QEventLoop::quit); // a bound: the analysis thread is quick
    // A quit() before exec() has no effect, so the result has to arrive while this loop runs. If
    // the timer ends the wait instead, measured is empty and the next assertion stops the test
    // before measured[0] is read.
    told.exec();

    ASSERT_EQ(measured.size(), 1u);
    EXPECT_EQ(measured[0].first, stream);
    audio::Loudness kept;
    ASSERT_TRUE(engine->ChannelGetLoudness(stream, &kept));
    EXPECT_EQ(measured[0].second.status, audio::LOUDNESS_MEASURED);
    // Compared exactly, without a tolerance: the news and the engine must give the same stored
    // result.
    EXPECT_EQ(measured[0].second.integrated, kept.integrated);
    engine->StreamFree(stream);
}

using Snapshot = ConsoleFixture;

TEST_F(Snapshot, ShowsWhatTheSlotsHoldAndTheGainTheirStartGets)
{
    const QString tone = dir.filePath(QStringLiteral("quiet.wav"));
    // The amplitude is 10^(-1.5), about 0.032, so the tone is quiet enough for matching to raise
    // it.
    testsupport::writeSineWav(tone, 3.0, 44100, 2, 1000.0, std::pow(10.0, -30.0 / 20.0));
    console.slot_laden(1, tone);
    console.slot_laden(2, dir.filePath(QStringLiteral("missing.wav")));
    QEventLoop measured;
    QObject::connect(&console, &JingleConsole::loudnessChanged, &measured, &QEventLoop::quit);
    QTimer::singleShot(60000, &measured, &QEventLoop::quit);
    // The measurement may be done before the connection above was made; waiting for its signal
    // then would last until the timer.
    if (console.slot(1).loudness.status == audio::LOUDNESS_PENDING) {
        measured.exec();
    }
    console.setMatchLoudness(true);

    // Taken after the measurement and after matching is on, since the start gain depends on both.
    // It is kept across the start below, while the playing state is read from a new snapshot.
    const ConsoleSnapshot shown = console.snapshot();
    EXPECT_EQ(shown.slot(1).title, QStringLiteral("quiet.wav"));
    EXPECT_TRUE(shown.slot(1).holdsFile);
    EXPECT_TRUE(shown.slot(1).playable);
    EXPECT_EQ(shown.slot(1).loudness.status, audio::LOUDNESS_MEASURED);
    EXPECT_FALSE(shown.slot(2).holdsFile) << "its file could not be opened";
    EXPECT_FALSE(shown.slot(2).playable);
    EXPECT_FALSE(shown.slot(5).holdsFile) << "never loaded";
    EXPECT_FALSE(shown.slot(5).playable);
    // No gain is an empty value, not 0 dB, which would be a real gain of factor 1.
    EXPECT_FALSE(shown.slot(5).startGain);
    EXPECT_TRUE(shown.matchLoudness);

    // The gain shown is the gain the start gets.
    ASSERT_TRUE(shown.slot(1).startGain);
    EXPECT_GT(shown.slot(1).startGain->db, 5.0);
    ASSERT_TRUE(console.pressPlay(1));
    float gain = 0.0f;
    ASSERT_TRUE(engine->ChannelGetAttribute(stream(1), audio::ATTRIB_GAIN, &gain));
    // The snapshot holds decibels and the engine a linear float factor, so the shown value is
    // converted and narrowed before the comparison.
    EXPECT_FLOAT_EQ(gain, float(loudness::linear(shown.slot(1).startGain->db)));
    EXPECT_EQ(console.snapshot().slot(1).state, SlotState::Playing);

    console.setMatchLoudness(false);
    EXPECT_FALSE(console.snapshot().slot(1).startGain) << "matching off: none";
}

} // namespace
