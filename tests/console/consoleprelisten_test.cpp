// Pre-listen in the console model on the real engine (no-output devices, clock advanced by the test): a slot's file
// from its start on the pre-listen device, ended by a second press, its end, a new file or its output going away;
// never a play of the slot.
#include "audio/faultyengine.h"
#include "console/consolefixture.h"
#include "console/loudnessmatch.h"

#include <QSignalSpy>
#include <cmath>

namespace audio = klangor::audio;

namespace {

using State = JingleConsole::SlotState;

// Puts a FaultyEngine in place of the base's engine, so that a test can make a device fail or go
// away. The console is not built by the constructor but by start(), which leaves a test time to
// set a fault or exchange the engine first. Errors the running console reports are gathered in
// reports.
class ConsolePrelisten : public EngineFixture
{
protected:
    ConsolePrelisten()
    {
        // A clock of its own: the fixture's engine, which goes below, takes its end notifications off its clock.
        clock = std::make_shared<klangor::audio::ManualClock>();
        auto faultyEngine = std::make_unique<FaultyEngine>(clock);
        // Taken before the move, which leaves faultyEngine empty. The pointer owns nothing and
        // holds only as long as engine keeps this object.
        faulty = faultyEngine.get();
        engine = std::move(faultyEngine);
    }

    // Starts the console as the program does; the default jingles this folder lacks are no concern here.
    void start()
    {
        console = std::make_unique<JingleConsole>(*engine);
        // A failed ASSERT only leaves start(), not the test, so the tests call it within
        // ASSERT_NO_FATAL_FAILURE. Reports are connected after the startup, so what it says on the
        // way is not in the list.
        ASSERT_EQ(console->start([](const QString&) {}, [] {}), StartupOutcome::Running);
        QObject::connect(console.get(), &JingleConsole::errorReported,
                         [this](const QString& text) { reports.push_back(text); });
    }

    audio::Handle stream(int n) const { return console->slot(n).stream; }
    std::uint32_t prelistenActivity() { return engine->ChannelIsActive(console->prelistenStream()); }

    FaultyEngine* faulty = nullptr;
    std::unique_ptr<JingleConsole> console; // goes before the engine
    std::vector<QString> reports;
};

TEST_F(ConsolePrelisten, PlaysTheSlotsFileFromItsStartUntilItsEndAndIsNoPlay)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(faulty->initCalls, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(console->prelistenAvailable());
    EXPECT_TRUE(console->outputNote().contains(QStringLiteral("Soundserver"))) << "no-output devices: no choice";
    console->slot_laden(1, writeWav(QStringLiteral("eins.wav"), 2.0));
    console->slot_laden(2, writeWav(QStringLiteral("zwei.wav"), 2.0));
    // Slot 2 plays in the hall, so there is something the pre-listen of slot 1 could disturb. The
    // spies come after this press and do not count its signals.
    ASSERT_TRUE(console->pressPlay(2));
    const audio::Handle lied = console->lied();

    QSignalSpy changed(console.get(), &JingleConsole::prelistenChanged);
    QSignalSpy started(console.get(), &JingleConsole::slotStarted);
    QSignalSpy slotChanged(console.get(), &JingleConsole::slotChanged);
    ASSERT_TRUE(console->pressPrelisten(1));
    EXPECT_EQ(console->prelistenSlot(), 1);
    ASSERT_EQ(changed.count(), 1);
    // takeFirst() empties the spy, so the count of one further down is the end's signal alone.
    // Both signals carry slot 1, though prelistenSlot() is already 0 at the end.
    EXPECT_EQ(changed.takeFirst().at(0).toInt(), 1);
    EXPECT_EQ(prelistenActivity(), audio::ACTIVE_PLAYING);
    EXPECT_NE(console->prelistenStream(), stream(1)) << "a stream of its own";

    play(1.0);
    // One second at 44100 frames of two bytes is 88200; a start anywhere but at the file's
    // beginning would give another position.
    EXPECT_EQ(engine->ChannelGetPosition(console->prelistenStream(), audio::POS_BYTE), 2u * 44100);
    // The slot, the hall and what the spectrum shows are untouched.
    EXPECT_EQ(console->state(1), State::Ready);
    EXPECT_EQ(engine->ChannelIsActive(stream(1)), audio::ACTIVE_STOPPED);
    EXPECT_EQ(engine->ChannelGetPosition(stream(1), audio::POS_BYTE), 0u);
    EXPECT_EQ(console->state(2), State::Playing);
    EXPECT_EQ(console->lied(), lied);
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(slotChanged.count(), 0);

    // 1.0 and 1.5 seconds pass the file's 2.0. The hall was checked before this, while slot 2's
    // equally long file was still playing.
    play(1.5);
    EXPECT_EQ(console->prelistenSlot(), 0) << "its end ends the pre-listen";
    EXPECT_EQ(console->prelistenStream(), 0u);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst().at(0).toInt(), 1);
    EXPECT_TRUE(reports.empty());
}

TEST_F(ConsolePrelisten, EndsByASecondPressAnotherSlotsPressANewFileOrItsOutputGoing)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // The clock is not advanced in this test, so no file reaches its end and each ending below has
    // its cause in the step before it.
    for (int n : {1, 2}) {
        console->slot_laden(n, writeWav(QStringLiteral("%1.wav").arg(n), 10.0));
    }
    ASSERT_TRUE(console->pressPrelisten(1));
    // Kept now, because prelistenStream() no longer gives this handle once the pre-listen has
    // ended.
    const audio::Handle first = console->prelistenStream();
    // The press that ends a pre-listen succeeds too: true does not mean that one is running.
    ASSERT_TRUE(console->pressPrelisten(1));
    EXPECT_EQ(console->prelistenSlot(), 0);
    EXPECT_EQ(engine->ChannelIsActive(first), audio::ACTIVE_STOPPED) << "freed";

    ASSERT_TRUE(console->pressPrelisten(1));
    ASSERT_TRUE(console->pressPrelisten(2));
    EXPECT_EQ(console->prelistenSlot(), 2) << "one at a time";

    // Esc and a lost hall output are the hall's: the headphones go on.
    console->stopAll();
    faulty->setOutputWorking(false, 1);
    // The change of an output reaches the console as a posted event; without this line the checks
    // would run before it had heard of it.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(console->prelistenSlot(), 2);
    faulty->setOutputWorking(true, 1);
    QCoreApplication::sendPostedEvents();
    // Drops whatever the hall's loss reported, so the exact comparison below sees the pre-listen's
    // report alone.
    reports.clear();

    console->slot_laden(2, writeWav(QStringLiteral("neu.wav"), 10.0));
    EXPECT_EQ(console->prelistenSlot(), 0) << "a new file ends the old file's pre-listen";

    ASSERT_TRUE(console->pressPrelisten(2));
    faulty->setOutputWorking(false, JingleConsole::prelistenDevice);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(console->prelistenSlot(), 0);
    EXPECT_EQ(
        reports,
        std::vector<QString>{prelistenLostText + QStringLiteral("\r\n(Error code: %1)").arg(audio::ERROR_DEVICE_LOST)});
    faulty->setOutputWorking(false, JingleConsole::prelistenDevice);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(reports.size(), 1u) << "nothing to end, nothing to report";

    EXPECT_FALSE(console->pressPrelisten(5)) << "a slot without a file";
    EXPECT_EQ(console->prelistenSlot(), 0);
}

TEST_F(ConsolePrelisten, HearsTheGainTheHallWillGet)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const QString path = dir.filePath(QStringLiteral("leise.wav"));
    // The amplitude is 10^(-1.3), about 0.05, which leaves matching room to raise it.
    testsupport::writeSineWav(path, 3.0, 44100, 2, 1000.0, std::pow(10.0, -26 / 20.0));
    console->slot_laden(1, path);
    QSignalSpy measured(console.get(), &JingleConsole::loudnessChanged);
    // At most 600 waits of 100 ms, a minute in all. The status decides and not the signal, so a
    // measurement finished before the spy existed is not missed.
    for (int i = 0; i < 600 && console->slot(1).loudness.status == audio::LOUDNESS_PENDING; ++i) {
        measured.wait(100);
    }
    ASSERT_EQ(console->slot(1).loudness.status, audio::LOUDNESS_MEASURED);
    console->setMatchLoudness(true);
    // Well above 0 dB, so a stream left at its default gain could not pass the comparison below.
    ASSERT_GT(console->startGainDb(1), 1.0);

    ASSERT_TRUE(console->pressPrelisten(1));
    float gain = 0.0f;
    float volume = 0.0f;
    ASSERT_TRUE(engine->ChannelGetAttribute(console->prelistenStream(), audio::ATTRIB_GAIN, &gain));
    ASSERT_TRUE(engine->ChannelGetAttribute(console->prelistenStream(), audio::ATTRIB_VOL, &volume));
    EXPECT_FLOAT_EQ(gain, float(loudness::linear(console->startGainDb(1))));
    ASSERT_TRUE(console->pressPlay(1));
    // The local volume hides the fixture's function of that name, hence this->. The pre-listen's
    // value was read before the hall's start, so it cannot have come from it.
    EXPECT_FLOAT_EQ(volume, this->volume(stream(1))) << "the hall's volume too";
}

TEST_F(ConsolePrelisten, WithoutItsOutputThereIsNone)
{
    // Set before start(), which opens the devices. The startup must still end as Running: this
    // output is one the console can do without.
    faulty->failingDevice = JingleConsole::prelistenDevice;
    faulty->failureCode = audio::ERROR_NOTAVAIL;
    ASSERT_NO_FATAL_FAILURE(start());
    console->slot_laden(1, writeWav(QStringLiteral("eins.wav"), 2.0));
    EXPECT_FALSE(console->prelistenAvailable());
    EXPECT_FALSE(console->pressPrelisten(1));
    EXPECT_EQ(console->prelistenSlot(), 0);
    // A missing output refuses the press silently, unlike a file that is not held in memory, which
    // gets a report.
    EXPECT_TRUE(reports.empty());
}

TEST_F(ConsolePrelisten, AFileReadAsItPlaysIsNotPreListenedAndSaysWhy)
{
    // A second exchange of the engine, possible because no console refers to the first one yet.
    // The assignment to engine destroys that one, so faulty has to be pointed at the new one as
    // well.
    clock = std::make_shared<klangor::audio::ManualClock>();
    auto faultyEngine = std::make_unique<FaultyEngine>(clock, 0); // no file is held in memory
    faulty = faultyEngine.get();
    engine = std::move(faultyEngine);
    ASSERT_NO_FATAL_FAILURE(start());
    console->slot_laden(1, writeWav(QStringLiteral("eins.wav"), 2.0));
    EXPECT_FALSE(console->pressPrelisten(1));
    EXPECT_EQ(console->prelistenSlot(), 0);
    ASSERT_EQ(reports.size(), 1u);
    // The text names 32 MiB although this engine was given a limit of 0. Only the beginning is
    // compared.
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("Vorhören geht nur bei Dateien bis 32 MiB")))
        << reports[0].toStdString();
}

} // namespace
