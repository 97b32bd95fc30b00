// Loudness matching in the console model on the real engine: every loaded file is measured in the background, and
// with matching on each start gets the gain to the target; a jingle pressed before its measurement arrived plays
// unmatched that time and matched the next; with matching off everything plays as it is.
#include "console/consolefixture.h"
#include "console/loudnessmatch.h"

#include <QFile>
#include <QSignalSpy>
#include <cmath>

namespace audio = klangor::audio;

namespace {

class ConsoleLoudness : public ConsoleFixture
{
protected:
    using ConsoleFixture::ConsoleFixture;

    // Lets the console take the engine's measurement of slot n (queued to this thread), bounded.
    void waitForMeasurement(int n)
    {
        QSignalSpy changed(&console, &JingleConsole::loudnessChanged);
        for (int i = 0; i < 600 && console.slot(n).loudness.status == audio::LOUDNESS_PENDING; ++i) {
            changed.wait(100);
        }
        ASSERT_NE(console.slot(n).loudness.status, audio::LOUDNESS_PENDING) << "slot " << n << " never measured";
    }

    float gainOf(int n)
    {
        float gain = -1.0f;
        EXPECT_TRUE(engine->ChannelGetAttribute(stream(n), audio::ATTRIB_GAIN, &gain));
        return gain;
    }

    // A 1 kHz stereo sine whose peak is `dbfs` on each channel: its loudness is `dbfs` LUFS.
    QString writeTone(const QString& name, double dbfs, double seconds = 3.0)
    {
        const QString path = dir.filePath(name);
        testsupport::writeSineWav(path, seconds, 44100, 2, 1000.0, std::pow(10.0, dbfs / 20.0));
        return path;
    }
};

TEST_F(ConsoleLoudness, LoadedFilesAreMeasuredAndAMatchedStartGetsTheGainToTheTarget)
{
    console.slot_laden(1, writeTone(QStringLiteral("loud.wav"), -12));
    console.slot_laden(2, writeTone(QStringLiteral("quiet.wav"), -24));
    EXPECT_EQ(console.slot(1).loudness.status, audio::LOUDNESS_PENDING);
    ASSERT_NO_FATAL_FAILURE(waitForMeasurement(1));
    ASSERT_NO_FATAL_FAILURE(waitForMeasurement(2));
    EXPECT_NEAR(console.slot(1).loudness.integrated, -12.0, 0.2);
    EXPECT_NEAR(console.slot(2).loudness.integrated, -24.0, 0.2);

    // Off, as at the first start: both play as they are.
    EXPECT_FALSE(console.matchLoudness());
    EXPECT_EQ(console.loudnessTarget(), loudness::defaultTargetLufs);
    EXPECT_EQ(console.startGainDb(1), 0.0);
    ASSERT_TRUE(console.pressPlay(1));
    EXPECT_EQ(gainOf(1), 1.0f);
    console.stopClick(1);

    QSignalSpy settingsChanged(&console, &JingleConsole::loudnessSettingsChanged);
    console.setMatchLoudness(true);
    EXPECT_EQ(settingsChanged.size(), 1);
    for (const int n : {1, 2}) {
        SCOPED_TRACE(n);
        const double expected = -18.0 - console.slot(n).loudness.integrated;
        EXPECT_NEAR(console.startGainDb(n), expected, 1e-9);
        clockMs += 1000;
        ASSERT_TRUE(console.pressPlay(n));
        EXPECT_NEAR(gainOf(n), std::pow(10.0, expected / 20.0), 1e-5);
        // The volume switch's volume stays as it is: the gain comes on top.
        EXPECT_EQ(volume(stream(n)), 0.7f);
    }
    EXPECT_NEAR(20.0 * std::log10(gainOf(2) / gainOf(1)), 12.0, 0.3) << "12 dB apart before, level after";
}

TEST_F(ConsoleLoudness, PressedBeforeItsMeasurementPlaysUnmatchedThisTimeAndMatchedTheNext)
{
    console.setMatchLoudness(true);
    console.slot_laden(1, writeTone(QStringLiteral("quiet.wav"), -30));
    // The measurement has not reached the console yet: no events were taken since the load.
    ASSERT_EQ(console.slot(1).loudness.status, audio::LOUDNESS_PENDING);
    ASSERT_TRUE(console.pressPlay(1));
    EXPECT_EQ(gainOf(1), 1.0f);
    play(0.5);
    ASSERT_NO_FATAL_FAILURE(waitForMeasurement(1));
    EXPECT_GT(console.startGainDb(1), 10.0);
    EXPECT_TRUE(console.isPlaying(1));
    EXPECT_EQ(gainOf(1), 1.0f) << "no change under the playing jingle";

    clockMs += 1000;
    ASSERT_TRUE(console.pressStop(1));
    clockMs += 1000;
    ASSERT_TRUE(console.pressPlay(1));
    EXPECT_NEAR(gainOf(1), std::pow(10.0, console.startGainDb(1) / 20.0), 1e-5);
}

// Files read as they play, as large ones are: the analysis opens them once more, so one removed after loading cannot
// be measured (a file held in memory is measured from its stream's bytes).
class ConsoleLoudnessReadAsPlayed : public ConsoleLoudness
{
protected:
    ConsoleLoudnessReadAsPlayed()
        : ConsoleLoudness(0)
    { }
};

TEST_F(ConsoleLoudnessReadAsPlayed, SilentShortAndUnreadableFilesPlayUnmatched)
{
    console.setMatchLoudness(true);
    console.slot_laden(1, writeTone(QStringLiteral("silence.wav"), -HUGE_VAL));
    console.slot_laden(2, writeTone(QStringLiteral("click.wav"), -20, 0.1));
    const QString gone = writeTone(QStringLiteral("gone.wav"), -20);
    console.slot_laden(3, gone);
    QFile::remove(gone);
    const std::pair<int, audio::LoudnessStatus> expected[]
        = {{1, audio::LOUDNESS_SILENT}, {2, audio::LOUDNESS_TOO_SHORT}, {3, audio::LOUDNESS_FAILED}};
    for (const auto& [n, status] : expected) {
        SCOPED_TRACE(n);
        ASSERT_NO_FATAL_FAILURE(waitForMeasurement(n));
        EXPECT_EQ(console.slot(n).loudness.status, status);
        EXPECT_EQ(console.startGainDb(n), 0.0);
        EXPECT_TRUE(console.slot(n).playable);
        clockMs += 1000;
        ASSERT_TRUE(console.pressPlay(n));
        EXPECT_EQ(gainOf(n), 1.0f);
        EXPECT_EQ(activity(n), audio::ACTIVE_PLAYING);
    }
    EXPECT_EQ(console.slot(3).loudness.error, audio::ERROR_FILEOPEN);
    EXPECT_TRUE(reports.empty()) << "a file that cannot be measured is no error for the operator";
}

TEST_F(ConsoleLoudness, TargetIsClampedAndAnEmptiedSlotForgetsItsMeasurement)
{
    QSignalSpy settingsChanged(&console, &JingleConsole::loudnessSettingsChanged);
    console.setLoudnessTarget(-5.0);
    EXPECT_EQ(console.loudnessTarget(), loudness::maxTargetLufs);
    console.setLoudnessTarget(-100.0);
    EXPECT_EQ(console.loudnessTarget(), loudness::minTargetLufs);
    console.setLoudnessTarget(loudness::minTargetLufs);
    EXPECT_EQ(settingsChanged.size(), 2) << "only changes are announced";

    console.slot_laden(4, writeTone(QStringLiteral("tone.wav"), -20));
    ASSERT_NO_FATAL_FAILURE(waitForMeasurement(4));
    QSignalSpy changed(&console, &JingleConsole::loudnessChanged);
    console.releaseStream(4);
    EXPECT_EQ(console.slot(4).loudness.status, audio::LOUDNESS_NONE);
    EXPECT_EQ(changed.size(), 1);
}

} // namespace
