// The console model on the real engine: loading, play, stop, countdown, end of stream, fade-out, the volume switch,
// the horn, playlist assignment and the error report. Timers are driven by calling their handlers, the engine by
// advancing its clock.
#include "audio/faultyengine.h"
#include "console/consolefixture.h"
#include "console/programfolder.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimer>

namespace audio = klangor::audio;

namespace {

using State = JingleConsole::SlotState;

// Adds to the fixture what the slot tests need beyond the console's public state: the timers,
// found by object name, and a way to fill the playlist store. Tests call countdownTick and
// fadeTick themselves, so a timer's isActive() is checked separately from what its tick does.
class Console : public ConsoleFixture
{
protected:
    // A slot at rest: not playing, no fade pending, and its countdown reads `countdown`.
    bool atRest(int n, int countdown = 0) const
    {
        const auto& s = console.slot(n);
        // The fade is checked apart from the state because a fade pressed on an idle slot leaves
        // the state at Ready with fadePending set. A stopped slot's countdown reads 0, the default
        // here; a freshly loaded one reads its total, so a reload with a 4 s file is checked as
        // atRest(6, 4).
        return console.state(n) == State::Ready && !s.fadePending && s.countdown == countdown
            && !timer(n, Timer::Countdown)->isActive();
    }

    enum class Timer { Countdown, Fade };
    // Finds a slot's timer among the console's children by its object name. Slot numbers index the
    // tables directly, so `n` must be 1 to 9 and entry 0 only fills the place. findChild gives
    // null for a name that is not there and the callers dereference the result, so a timer renamed
    // in the console has to be renamed here too.
    QTimer* timer(int n, Timer kind) const
    {
        static const char* const countdownNames[]
            = {"", "Timer2", "Timer3", "Timer4", "Timer5", "Timer6", "Timer7", "Timer8", "Timer9", "Timer10"};
        // The fade timers' numbers do not run on with the slots: slot 1 has Timer1, slot 2 starts
        // at Timer11, and between slots 6 and 7 the numbers jump from 15 to 18. A name worked out
        // from the slot number would miss.
        static const char* const fadeNames[]
            = {"", "Timer1", "Timer11", "Timer12", "Timer13", "Timer14", "Timer15", "Timer18", "Timer19", "Timer20"};
        const char* name = kind == Timer::Countdown ? countdownNames[n] : fadeNames[n];
        return console.findChild<QTimer*>(QString::fromLatin1(name));
    }

    // Puts `lines` into the playlist store through a playlist load; what the load reported is left out.
    void loadList(const QList<QByteArray>& lines)
    {
        const QString path = dir.filePath(QStringLiteral("store.lst"));
        writeFile(path, lines.join("\r\n") + "\r\n");
        QString message;
        // A failed ASSERT leaves only this helper, not the test that called it; the test then goes
        // on with whatever the store holds.
        ASSERT_TRUE(console.loadPlaylist(path, &message)) << message.toStdString();
        ASSERT_EQ(console.playlist().count(), int(lines.size()));
        // The lines need not name real files ("x" and "y" do not), so the load itself may report
        // errors. Clearing them lets a test count its own reports from zero.
        reports.clear();
    }

    void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        // ASSERT_TRUE needs a function that returns void, so the helper cannot hand back success.
        // The file is flushed and closed when `file` goes out of scope, which makes the content
        // complete before a caller loads it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

TEST_F(Console, LoadingMeasuresTheFileAndAnnouncesItForItsSlotOnly)
{
    const QString path = writeWav(QStringLiteral("Fanfare.wav"), 2.5);
    // Both spies have to exist before the load, as they record only signals sent after their
    // construction.
    QSignalSpy changed(&console, &JingleConsole::slotChanged);
    QSignalSpy loaded(&console, &JingleConsole::slotLoaded);

    console.slot_laden(4, path);

    const auto& s = console.slot(4);
    EXPECT_NE(s.stream, 0u);
    EXPECT_EQ(s.title, QStringLiteral("Fanfare.wav"));
    EXPECT_TRUE(s.playable);
    EXPECT_EQ(s.total, 2); // 2.5 s: the half goes to the even neighbour
    EXPECT_EQ(s.shownTotal, 2);
    EXPECT_EQ(s.countdown, 2);
    EXPECT_EQ(console.playlist().lines().at(3), path);
    EXPECT_TRUE(reports.empty());
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0][0].toInt(), 4);
    // How often slotChanged is sent during a load is left open; what is fixed is that no other
    // slot is announced.
    for (const auto& args : changed) {
        EXPECT_EQ(args[0].toInt(), 4);
    }
    for (const int other : {1, 2, 3, 5, 6, 7, 8, 9}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(stream(other), 0u);
        // A slot that was not touched has a null title. That differs from a slot emptied by a
        // playlist, whose title is "...".
        EXPECT_TRUE(console.slot(other).title.isNull());
    }
}

TEST_F(Console, LengthsRoundHalfToEven)
{
    console.slot_laden(5, writeWav(QStringLiteral("a.wav"), 3.5));
    // Together with the 2.5 s file that gives 2, this pins the rounding: half up would make 2.5
    // into 3, and cutting off would make 3.5 into 3. Only half to even gives 2 and 4.
    EXPECT_EQ(console.slot(5).total, 4);
    // A low sample rate keeps the 100-minute file small.
    console.slot_laden(6, writeWav(QStringLiteral("b.wav"), 6000.0, 1000));
    EXPECT_EQ(console.slot(6).total, 6000);
}

TEST_F(Console, AFailedChoiceMakesTheSlotUnplayableAndKeepsItsTexts)
{
    console.slot_laden(3, writeWav(QStringLiteral("good.wav"), 2.0));
    const QString missing = dir.filePath(QStringLiteral("missing.wav"));

    console.slot_laden(3, missing);

    const auto& s = console.slot(3);
    // The good file's stream is gone although its title and total stay on show, so the texts alone
    // do not tell whether a slot can sound; `playable` and the stream do.
    EXPECT_EQ(s.stream, 0u);
    EXPECT_FALSE(s.playable);
    EXPECT_EQ(s.title, QStringLiteral("good.wav"));
    EXPECT_EQ(s.total, 2);
    EXPECT_EQ(s.countdown, 2);
    // The store keeps what was chosen, even though it could not be opened. The line and the title
    // therefore name different files from here on.
    EXPECT_EQ(console.playlist().lines().at(2), missing);
    // The report carries the code of the failed opening.
    EXPECT_EQ(
        reports,
        std::vector<QString>{QStringLiteral("Error creating stream!\r\n(Error code: %1)").arg(audio::ERROR_FILEOPEN)});
}

// A playlist's file leaves the store line and the playability as they were, but its countdown reads its own total:
// never the time left of the file the slot had before.
TEST_F(Console, APlaylistLoadLeavesTheStoreLineAndThePlayabilityAndSetsTheCountdown)
{
    loadList({"x", "y"});
    console.slot_laden(2, writeWav(QStringLiteral("before.wav"), 26.0), JingleConsole::LoadFrom::Playlist);
    EXPECT_EQ(console.slot(2).countdown, 26);
    console.slot_laden(2, writeWav(QStringLiteral("list.wav"), 20.0), JingleConsole::LoadFrom::Playlist);
    EXPECT_EQ(console.slot(2).title, QStringLiteral("list.wav"));
    EXPECT_EQ(console.slot(2).shownTotal, 20);
    EXPECT_EQ(console.slot(2).countdown, 20);

    // A failed choice turns the slot unplayable, and the failed playlist load after it does not
    // turn it back.
    console.slot_laden(5, dir.filePath(QStringLiteral("none.wav")));
    console.slot_laden(5, dir.filePath(QStringLiteral("none.wav")), JingleConsole::LoadFrom::Playlist);
    EXPECT_FALSE(console.slot(5).playable);
    console.slot_laden(5, writeWav(QStringLiteral("five.wav"), 1.0), JingleConsole::LoadFrom::Playlist);
    // The good playlist load just before made the slot playable, and this failed one leaves it so.
    // In the same situation a failed choice would have cleared the flag.
    console.slot_laden(5, dir.filePath(QStringLiteral("none.wav")), JingleConsole::LoadFrom::Playlist);
    EXPECT_TRUE(console.slot(5).playable);
    // One report for each of the three attempts to load none.wav: one as a choice, two as playlist
    // loads.
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(console.playlist().lines().at(1), QStringLiteral("y"));
}

TEST_F(Console, AShortStoreIsPaddedSoTheAssignmentIsKept)
{
    loadList({"one"});
    const QString path = writeWav(QStringLiteral("five.wav"), 1.0);

    console.slot_laden(5, path);

    // Slot 5 needs index 4 while the store holds one line, so indexes 1 to 3 are filled with
    // "...", the mark for a slot without a file. Without the padding the path would land at index
    // 1 and belong to slot 2 the next time the list is used.
    EXPECT_EQ(console.playlist().lines(), (QStringList{"one", "...", "...", "...", path}));
    EXPECT_TRUE(reports.empty());
}

TEST_F(Console, PlayCountsDownThePlayedSecondsToTheEnd)
{
    // 8000 samples a second keep the 75 s file small. The length is over a minute on purpose: the
    // countdown is in plain seconds and must not wrap at 60.
    console.slot_laden(1, writeWav(QStringLiteral("long.wav"), 75.0, 8000));
    ASSERT_EQ(console.slot(1).total, 75);
    QSignalSpy started(&console, &JingleConsole::slotStarted);

    console.playClick(1);
    EXPECT_EQ(console.state(1), State::Playing);
    EXPECT_TRUE(timer(1, Timer::Countdown)->isActive());
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(console.lied(), stream(1));
    EXPECT_EQ(activity(1), audio::ACTIVE_PLAYING);
    EXPECT_FLOAT_EQ(volume(stream(1)), 0.7f);
    EXPECT_EQ(console.slot(1).remaining, 75);
    EXPECT_EQ(console.slot(1).countdown, 75); // the countdown is not touched by the start

    play(1.0);
    console.countdownTick(1);
    EXPECT_EQ(console.slot(1).countdown, 74);
    // One tick has run already, so the loop brings the count to 74 played seconds and leaves 75 -
    // 74 = 1. The slot has to be still playing then, as the ticks only show the time and do not
    // end the jingle.
    for (int second = 2; second <= 74; ++second) {
        play(1.0);
        console.countdownTick(1);
    }
    EXPECT_EQ(console.slot(1).remaining, 1);
    EXPECT_EQ(console.slot(1).countdown, 1);
    EXPECT_EQ(console.state(1), State::Playing);
    // Plays past the last second with half a second to spare. No tick is called here: the engine's
    // notice of the end is what resets the slot, stops its timer and sets the countdown to 0.
    play(1.5);
    EXPECT_TRUE(atRest(1));
}

// The countdown goes by what the output has played, not by the seconds on the wall: an output that does not take
// the sound (a sound server that stalls) holds it where the jingle stands.
TEST_F(Console, TheCountdownCountsWhatTheOutputHasPlayed)
{
    console.slot_laden(1, writeWav(QStringLiteral("ten.wav"), 10.0));
    console.playClick(1);
    struct Step
    {
        double played; // seconds the output plays before the tick
        int countdown;
    };
    // What is left is rounded to the nearest second. After 2.4 s played, 7.6 s are left and 8 is
    // shown; after 2.6 s, 7.4 s are left and 7 is shown. Rounding up would keep 8 for the last two
    // steps, and cutting off would show 7 too early. The steps with 0.0 played show that ticks
    // alone move nothing.
    for (const Step step : {Step{0.0, 10}, Step{0.0, 10}, Step{2.0, 8}, Step{0.4, 8}, Step{0.2, 7}, Step{0.0, 7}}) {
        SCOPED_TRACE(step.played);
        play(step.played);
        console.countdownTick(1);
        EXPECT_EQ(console.slot(1).countdown, step.countdown);
    }
}

TEST_F(Console, StopRewindsAndTheNextStartCountsFromTheTotal)
{
    console.slot_laden(2, writeWav(QStringLiteral("s.wav"), 10.0));
    console.playClick(2);
    play(3.0);
    console.countdownTick(2);
    // Makes sure there is something to rewind; at position 0 the check after the stop would pass
    // without any rewinding.
    ASSERT_GT(engine->ChannelGetPosition(stream(2), audio::POS_BYTE), 0u);
    QSignalSpy stopped(&console, &JingleConsole::slotStopped);

    console.stopClick(2);
    EXPECT_TRUE(atRest(2));
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_EQ(activity(2), audio::ACTIVE_STOPPED);
    EXPECT_EQ(engine->ChannelGetPosition(stream(2), audio::POS_BYTE), 0u);
    EXPECT_EQ(console.slot(2).shownTotal, 10);

    console.playClick(2);
    // The stop set the countdown to 0 and a start does not write it, so it reads 0 until the first
    // tick. That tick works from the total again, 10 - 1 = 9, not from the 7 s that were left when
    // the slot was stopped.
    EXPECT_EQ(console.slot(2).countdown, 0);
    play(1.0);
    console.countdownTick(2);
    EXPECT_EQ(console.slot(2).countdown, 9);
}

TEST_F(Console, PlayOnAnEmptySlotReportsAndLeavesItAtRest)
{
    QSignalSpy stopped(&console, &JingleConsole::slotStopped);
    console.playClick(4);

    // playClick goes to the engine even though the slot has no stream, and the engine refuses the
    // handle 0. pressPlay and pressSlot stand before it and turn away a slot that a failed choice
    // made unplayable, without this report.
    EXPECT_EQ(
        reports,
        std::vector<QString>{QStringLiteral("Error playing stream!\r\n(Error code: %1)").arg(audio::ERROR_HANDLE)});
    EXPECT_TRUE(atRest(4));
    EXPECT_EQ(stopped.size(), 1); // through the stop routine
    EXPECT_EQ(console.slot(4).remaining, console.slot(4).total);
}

TEST_F(Console, TheLastStartIsTheOneTheSpectrumShows)
{
    console.slot_laden(1, writeWav(QStringLiteral("first.wav"), 10.0));
    console.slot_laden(2, writeWav(QStringLiteral("second.wav"), 10.0));

    console.playClick(1);
    console.playClick(2);
    // lied() is the stream started last, not a stream picked from those still playing, so stopping
    // slot 1 afterwards leaves it alone.
    EXPECT_EQ(console.lied(), stream(2));
    console.stopClick(1);
    EXPECT_EQ(console.lied(), stream(2));
    EXPECT_EQ(console.state(2), State::Playing);
    EXPECT_EQ(activity(2), audio::ACTIVE_PLAYING);
}

TEST_F(Console, TheEndOfAStreamResetsTheSlotThatOwnsIt)
{
    // Slot 5 plays a longer file beside the short one in both rounds, so an end credited to the
    // wrong slot would show up there.
    for (const int n : {1, 7}) {
        SCOPED_TRACE(n);
        console.slot_laden(5, writeWav(QStringLiteral("other%1.wav").arg(n), 10.0));
        console.slot_laden(n, writeWav(QStringLiteral("short%1.wav").arg(n), 1.0));
        console.playClick(5);
        console.playClick(n);
        console.countdownTick(n);

        // 1.2 s is past the end of the 1 s file and well inside the 10 s one.
        play(1.2);

        EXPECT_TRUE(atRest(n));
        EXPECT_EQ(console.state(5), State::Playing);
        EXPECT_EQ(activity(5), audio::ACTIVE_PLAYING);
        console.stopClick(5);
    }
}

TEST_F(Console, AnEndedJinglePlaysAgainFromItsBeginning)
{
    console.slot_laden(3, writeWav(QStringLiteral("again.wav"), 1.0));
    console.playClick(3);
    play(1.5);
    ASSERT_TRUE(atRest(3));

    console.playClick(3);
    // Its countdown counts from the total at once, before its output has played anything of the new start.
    console.countdownTick(3);
    EXPECT_EQ(console.slot(3).countdown, 1);
    // 0.5 s and then 0.7 s make 1.2 s of the second start. The first part would fail if the stream
    // had gone on from its old end; the second shows that the end is noticed again on a repeated
    // play, so the notice is not used up by the first one.
    play(0.5);
    EXPECT_EQ(activity(3), audio::ACTIVE_PLAYING);
    EXPECT_EQ(console.state(3), State::Playing);
    play(0.7);
    EXPECT_TRUE(atRest(3));
}

TEST_F(Console, AnEndThatNoLongerBelongsToASlotChangesNothing)
{
    console.slot_laden(1, writeWav(QStringLiteral("long.wav"), 10.0));
    console.playClick(1);
    // A handle that belongs to no slot, as a stream freed by a reload leaves behind when its end
    // is still on the way.
    const audio::Handle stale = stream(1) + 1000;
    auto* news = console.findChild<EngineNews*>();
    ASSERT_NE(news, nullptr);

    EndFileProc1(0, stale, 0, 0, news);
    // The end notice does not change the slot directly: it is posted and handled on the console's
    // thread. Without delivering the posted events the check would pass before the console had
    // seen the notice at all.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(console.state(1), State::Playing);

    // A late end of an earlier play of a stream that was stopped and started again meanwhile.
    EndFileProc1(0, stream(1), 0, 0, news);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(console.state(1), State::Playing);
}

TEST_F(Console, ReloadingAPlayingSlotStopsAndFreesTheOldStream)
{
    console.slot_laden(6, writeWav(QStringLiteral("old.wav"), 10.0));
    console.playClick(6);
    const audio::Handle old = stream(6);

    console.slot_laden(6, writeWav(QStringLiteral("new.wav"), 4.0));

    EXPECT_NE(stream(6), old);
    // The engine refusing the old handle is the proof that the stream was freed and not merely
    // stopped. The error code is that of the last engine call, so nothing may come between this
    // call and the check below it.
    EXPECT_FALSE(engine->ChannelStop(old));
    EXPECT_EQ(engine->ErrorGetCode(), audio::ERROR_HANDLE);
    EXPECT_TRUE(atRest(6, 4));

    // A failed load frees the old stream as well.
    const audio::Handle second = stream(6);
    console.playClick(6);
    // The slot is playing when the load fails, so it goes through the stop first and its countdown
    // ends at 0. A failed choice on a resting slot keeps the countdown it had.
    console.slot_laden(6, dir.filePath(QStringLiteral("gone.wav")));
    EXPECT_FALSE(engine->ChannelStop(second));
    EXPECT_TRUE(atRest(6));
}

TEST_F(Console, FadeSlidesAndStopsTheSlotOneTickAfterTheFirstPress)
{
    console.slot_laden(1, writeWav(QStringLiteral("fade.wav"), 10.0));
    console.playClick(1);

    console.fadeClick(1);
    EXPECT_EQ(console.state(1), State::Fading);
    EXPECT_TRUE(timer(1, Timer::Fade)->isActive());
    // Checked part way through the slide: below 0.7 * 0.6 = 0.42 but not yet silent. This tells a
    // slide from a volume that is set to 0 at once.
    play(0.75);
    EXPECT_LT(volume(stream(1)), 0.7f * 0.6f);
    EXPECT_GT(volume(stream(1)), 0.0f);
    // A second press while the slot is fading neither cancels the fade nor makes it need another
    // tick: the single fadeTick below still stops the slot.
    console.fadeClick(1);
    EXPECT_TRUE(timer(1, Timer::Fade)->isActive());

    console.fadeTick(1);
    EXPECT_FALSE(timer(1, Timer::Fade)->isActive());
    EXPECT_TRUE(atRest(1));
    EXPECT_EQ(activity(1), audio::ACTIVE_STOPPED);

    // Started again after the fade: from the beginning, at 0.7.
    console.playClick(1);
    EXPECT_FLOAT_EQ(volume(stream(1)), 0.7f);
    play(0.1);
    // With two bytes a sample, 2 * rate bytes are one second, so the limit is 0.2 s. The 0.1 s
    // just played fits below it; a stream that had gone on from where the fade stopped it would
    // stand beyond 0.75 s.
    EXPECT_LT(engine->ChannelGetPosition(stream(1), audio::POS_BYTE), 2u * rate / 5);
}

// Faded, stopped by hand within the second and started again: the fade's second must not cut the new start, and
// its slide must not lower it.
TEST_F(Console, AStartAfterAFadeStoppedByHandPlaysOnAtFullVolume)
{
    console.slot_laden(1, writeWav(QStringLiteral("again.wav"), 10.0));
    console.playClick(1);
    console.fadeClick(1);
    // Stops short of the fade's end so that both its timer and its volume slide are still running
    // when the slot is stopped by hand.
    play(0.3);
    console.stopClick(1);

    console.playClick(1);
    EXPECT_EQ(console.state(1), State::Playing);
    EXPECT_FALSE(timer(1, Timer::Fade)->isActive());
    play(0.1);
    EXPECT_FLOAT_EQ(volume(stream(1)), 0.7f);
    play(1.2); // past the end of the old fade's second and slide
    EXPECT_EQ(console.state(1), State::Playing);
    EXPECT_EQ(activity(1), audio::ACTIVE_PLAYING);
    EXPECT_FLOAT_EQ(volume(stream(1)), 0.7f);
}

TEST_F(Console, FadeOnAnIdleSlotRunsItsStopRoutineWhileAnotherPlaysOn)
{
    console.slot_laden(8, writeWav(QStringLiteral("eight.wav"), 10.0));
    console.playClick(8);
    QSignalSpy stopped(&console, &JingleConsole::slotStopped);

    console.fadeClick(2);
    // An idle slot is not shown as fading, yet its fade timer is armed and fadePending tells of
    // it. When the tick comes, the stop routine runs for slot 2 only, although nothing sounded
    // there.
    EXPECT_EQ(console.state(2), State::Ready);
    EXPECT_TRUE(console.slot(2).fadePending);
    console.fadeTick(2);

    ASSERT_EQ(stopped.size(), 1);
    EXPECT_EQ(stopped[0][0].toInt(), 2);
    EXPECT_EQ(console.state(8), State::Playing);
    EXPECT_EQ(activity(8), audio::ACTIVE_PLAYING);
    EXPECT_FLOAT_EQ(volume(stream(8)), 0.7f);
}

TEST_F(Console, StopAllSilencesEveryPlayingAndFadingSlotAtOnce)
{
    for (const int n : {1, 4, 9}) {
        console.slot_laden(n, writeWav(QStringLiteral("all%1.wav").arg(n), 10.0));
        console.playClick(n);
    }
    console.fadeClick(4);
    // Slot 6 is empty, so this only leaves a fade pending. stopAll has to clear that as well, or
    // its tick would run the stop routine later and could cut a jingle started meanwhile.
    console.fadeClick(6);
    QSignalSpy stopped(&console, &JingleConsole::slotStopped);

    console.stopAll();

    std::vector<int> stoppedSlots;
    for (const auto& args : stopped) {
        stoppedSlots.push_back(args[0].toInt());
    }
    // The slots are stopped in ascending order: the playing ones, the fading one and the one with
    // only a fade pending. The other five send no slotStopped.
    EXPECT_EQ(stoppedSlots, (std::vector<int>{1, 4, 6, 9}));
    for (int n = 1; n <= JingleConsole::slotCount; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(console.state(n), State::Ready);
        EXPECT_FALSE(console.slot(n).fadePending);
        EXPECT_FALSE(timer(n, Timer::Fade)->isActive());
        // The empty slots go through the same loop, so the check is only that nothing plays, not
        // that a stream exists and is stopped.
        EXPECT_NE(activity(n), audio::ACTIVE_PLAYING);
    }
    EXPECT_TRUE(reports.empty());
}

// One pair of presses. pressSlot starts a resting slot and stops a playing one, so whether the
// second press was taken can be read from what plays afterwards as well as from its return value.
struct PressCase
{
    const char* name;
    int firstSlot;
    qint64 after; // milliseconds from the first press to the second
    int secondSlot;
    bool secondTaken;
};

// Touch and keys press through here: a bouncing contact or a double tap must not stop (or start) a slot again.
TEST_F(Console, TheBounceGuardIgnoresASecondPressOnTheSameSlotOnlyWithin300Ms)
{
    // The 299 and 300 ms in the table are written for this value; with another guard time they
    // would no longer lie on either side of the limit, so the build stops instead.
    static_assert(JingleConsole::bounceGuardMs == 300);
    const PressCase cases[] = {
        {"the same slot at once", 1, 0, 1, false},       {"the same slot 299 ms later", 1, 299, 1, false},
        {"the same slot 300 ms later", 1, 300, 1, true}, {"another slot at once", 1, 0, 2, true},
        {"another slot 10 ms later", 3, 10, 9, true},
    };
    for (const int n : {1, 2, 3, 9}) {
        console.slot_laden(n, writeWav(QStringLiteral("press%1.wav").arg(n), 10.0));
    }
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten seconds put the first press of a case well clear of the presses of the case before,
        // which may have used the same slot.
        clockMs += 10000;
        ASSERT_TRUE(console.pressSlot(c.firstSlot));
        EXPECT_EQ(console.state(c.firstSlot), State::Playing);
        clockMs += c.after;
        EXPECT_EQ(console.pressSlot(c.secondSlot), c.secondTaken);
        // The second press on the same slot would have stopped it; on another slot it starts that one.
        const bool firstPlays = c.secondSlot != c.firstSlot || !c.secondTaken;
        EXPECT_EQ(console.isPlaying(c.firstSlot), firstPlays);
        EXPECT_EQ(console.isPlaying(c.secondSlot), c.secondSlot == c.firstSlot ? firstPlays : true);
        // Brings the slots back to rest, since the next case's first press would otherwise stop a
        // playing slot instead of starting it.
        console.stopAll();
    }
}

// Two presses on slot 1, each with the time it was given and the time it arrived. The two clocks
// are independent, and the cases set them against each other to show which one decides.
struct StampedPressCase
{
    const char* name;
    quint64 firstGiven; // the input event's timestamp, 0: none
    quint64 secondGiven;
    qint64 arrivedAfter; // console milliseconds between the two presses' arrival
    bool secondTaken;
};

// A press is judged by when the operator gave it, where its input event says so: the window's thread may take the
// second press of a double tap late (busy with the first) or two presses given far apart at once (after a stall).
TEST_F(Console, TheBounceGuardGoesByTheInputEventsOwnTimestamps)
{
    constexpr quint64 t = 4'000'000'000; // the window system's clock, near the end of its 32 bits
    // If both presses carry a timestamp, those decide: 60 ms apart is ignored though it arrives
    // 400 ms later, and 300 ms apart is taken though both arrive together. If either lacks one,
    // arrival decides, with the same limit. In the last case the second stamp is smaller than the
    // first and the press arrives after only 10 ms, yet it has to be taken: a backward step must
    // not count as a short distance.
    const StampedPressCase cases[] = {
        {"a double tap taken late", t, t + 60, 400, false},
        {"a finger's slow double tap", t, t + 210, 0, false},
        {"299 ms apart as given", t, t + 299, 0, false},
        {"300 ms apart as given, taken at once", t, t + 300, 0, true},
        {"a second press from the remote goes by arrival", t, 0, 200, false},
        {"a remote press arriving later", t, 0, 300, true},
        {"after a press from the remote by arrival", 0, t, 299, false},
        {"the window system's clock went round", t, 20, 10, true},
    };
    console.slot_laden(1, writeWav(QStringLiteral("stamped.wav"), 10.0));
    quint64 later = 0; // each case ten seconds after the one before, by either clock
    for (const StampedPressCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The guard may compare a case's first press with the last press of the case before, so
        // both clocks move on by the same ten seconds.
        later += 10000;
        clockMs += 10000;
        // A 0 has to stay 0: adding `later` would turn "no timestamp" into a real one and the case
        // would test something else.
        ASSERT_TRUE(console.pressSlot(1, c.firstGiven ? c.firstGiven + later : 0));
        clockMs += c.arrivedAfter;
        EXPECT_EQ(console.pressSlot(1, c.secondGiven ? c.secondGiven + later : 0), c.secondTaken);
        // The first press started the slot, so it still plays exactly when the second press was
        // ignored.
        EXPECT_EQ(console.isPlaying(1), !c.secondTaken);
        console.stopAll();
    }
}

TEST_F(Console, PressesOnButtonsThatAreNotThereDoNothing)
{
    console.slot_laden(1, writeWav(QStringLiteral("one.wav"), 10.0));
    console.slot_laden(2, dir.filePath(QStringLiteral("missing.wav"))); // its play button is disabled

    EXPECT_FALSE(console.pressStop(1)); // resting: its stop button is hidden
    EXPECT_TRUE(console.pressPlay(1));
    // Moves past the bounce guard's 300 ms, so that the refusal below comes from the slot playing
    // already and not from the guard.
    clockMs += 1000;
    EXPECT_FALSE(console.pressPlay(1)) << "a playing slot is never started twice";
    EXPECT_EQ(console.state(1), State::Playing);
    EXPECT_FALSE(console.pressSlot(2));
    EXPECT_FALSE(console.isPlaying(2));
    EXPECT_EQ(reports.size(), 1u); // the failed choice only, no "Error playing stream!"
    // The clock stands where it stood for the refused pressPlay on the same slot. A press that was
    // turned away must not hold back the next one.
    EXPECT_TRUE(console.pressStop(1));
    EXPECT_EQ(console.state(1), State::Ready);
}

TEST_F(Console, FadeAllFadesEveryPlayingSlotAndNoOther)
{
    for (const int n : {2, 5, 8}) {
        console.slot_laden(n, writeWav(QStringLiteral("fade%1.wav").arg(n), 10.0));
    }
    console.playClick(2);
    console.playClick(8);

    console.fadeAll();

    for (int n = 1; n <= JingleConsole::slotCount; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(console.state(n), n == 2 || n == 8 ? State::Fading : State::Ready);
        // fadeAll passes over idle slots altogether, slot 5 included although it is loaded. That
        // differs from fadeClick, which arms the timer of an idle slot as well.
        EXPECT_EQ(timer(n, Timer::Fade)->isActive(), n == 2 || n == 8);
    }
    play(0.5);
    EXPECT_LT(volume(stream(2)), 0.7f * 0.8f);
    // A stream that has been loaded but not started stands at 1.0; the 0.7 is set by the start. An
    // untouched 1.0 therefore shows that no slide was begun here.
    EXPECT_FLOAT_EQ(volume(stream(5)), 1.0f);
}

TEST_F(Console, TheVolumeSwitchSetsSlotsOneToSevenOnly)
{
    for (const int n : {1, 7, 8, 9}) {
        console.slot_laden(n, writeWav(QStringLiteral("v%1.wav").arg(n), 5.0));
    }
    console.playClick(1);
    console.playClick(8);
    QSignalSpy changed(&console, &JingleConsole::volumeChanged);

    // Slots 8 and 9 are there to show both volumes the switch must leave alone: 8 has been started
    // and stands at 0.7, 9 has only been loaded and stands at 1.0.
    console.toggleVolume();
    EXPECT_TRUE(console.quiet());
    EXPECT_FLOAT_EQ(volume(stream(1)), 0.4f);
    EXPECT_FLOAT_EQ(volume(stream(7)), 0.4f); // not playing: set all the same
    EXPECT_FLOAT_EQ(volume(stream(8)), 0.7f);
    EXPECT_FLOAT_EQ(volume(stream(9)), 1.0f);

    // A start while the switch is on quiet plays at 0.7.
    console.playClick(7);
    // The start sets 0.7 whatever the switch says, so slot 7 is louder than slot 1 while quiet()
    // is true. The switch acts once on the streams it finds and is not a limit for later starts.
    EXPECT_FLOAT_EQ(volume(stream(7)), 0.7f);

    console.toggleVolume();
    EXPECT_FALSE(console.quiet());
    EXPECT_FLOAT_EQ(volume(stream(1)), 0.7f);
    ASSERT_EQ(changed.size(), 2);
    EXPECT_TRUE(changed[0][0].toBool());
    EXPECT_FALSE(changed[1][0].toBool());
    EXPECT_TRUE(reports.empty());
}

TEST_F(Console, TheHornSoundsBetweenHoldAndRelease)
{
    console.setHornDefaults();
    console.holdHorn(JingleConsole::screenHornHolder);
    // The handle is kept before the release so that it can be tried afterwards: StreamFree failing
    // on it shows that letting go frees the stream and does not only stop it.
    const audio::Handle horn = console.horn().SineStream;
    ASSERT_NE(horn, 0u);
    EXPECT_EQ(engine->ChannelIsActive(horn), audio::ACTIVE_PLAYING);
    console.releaseHorn(JingleConsole::screenHornHolder);
    EXPECT_FALSE(engine->StreamFree(horn)) << "the horn's stream is still allocated";
    EXPECT_EQ(console.horn().Frequency.load(), 500.0);
    EXPECT_EQ(console.horn().Amplitude.load(), 32000.0);

    QSignalSpy enabled(&console, &JingleConsole::hornEnabledChanged);
    console.setHornEnabled(true);
    // Setting the value it already has sends no signal, so three calls give two.
    console.setHornEnabled(true);
    console.setHornEnabled(false);
    ASSERT_EQ(enabled.size(), 2);
    EXPECT_TRUE(enabled[0][0].toBool());
    EXPECT_FALSE(enabled[1][0].toBool());
    EXPECT_TRUE(reports.empty());
}

// The touch screen and remote pages hold the horn each for themselves: it sounds while any of them holds it, in
// whatever order they press and let go, and stop-all silences every hold.
TEST_F(Console, TheHornSoundsWhileAnyHolderHoldsIt)
{
    constexpr JingleConsole::HornHolder screen = JingleConsole::screenHornHolder;
    // The page numbers are arbitrary; they only have to differ from each other and from the
    // screen's.
    constexpr JingleConsole::HornHolder page = 0x1234;
    constexpr JingleConsole::HornHolder otherPage = 0x5678;
    enum Step { ScreenDown, ScreenUp, PageDown, PageUp, OtherDown, OtherUp, StopAll };
    const struct
    {
        const char* name;
        std::vector<std::pair<Step, bool>> steps; // each step and whether the horn sounds after it
    } cases[] = {
        {"screen, page, screen lets go first",
         {{ScreenDown, true}, {PageDown, true}, {ScreenUp, true}, {PageUp, false}}},
        {"screen, page, page lets go first", {{ScreenDown, true}, {PageDown, true}, {PageUp, true}, {ScreenUp, false}}},
        {"page, screen, page lets go first", {{PageDown, true}, {ScreenDown, true}, {PageUp, true}, {ScreenUp, false}}},
        {"two pages and the screen",
         {{OtherDown, true}, {PageDown, true}, {ScreenDown, true}, {PageUp, true}, {OtherUp, true}, {ScreenUp, false}}},
        {"a second press counts once", {{PageDown, true}, {PageDown, true}, {PageUp, false}}},
        {"a release without a press", {{PageUp, false}, {ScreenDown, true}, {PageUp, true}, {ScreenUp, false}}},
        {"stop-all lets go of everyone",
         {{ScreenDown, true},
          {PageDown, true},
          {StopAll, false},
          {PageUp, false},
          {ScreenUp, false},
          {PageDown, true},
          {PageUp, false}}},
    };
    console.setHornDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case starts its count at 0. `was` may start at false because each
        // case ends with the horn silent.
        QSignalSpy sounding(&console, &JingleConsole::hornSoundingChanged);
        bool was = false;
        int changes = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const auto [step, sounds] = c.steps[i];
            switch (step) {
            case ScreenDown:
                console.holdHorn(screen);
                break;
            case ScreenUp:
                console.releaseHorn(screen);
                break;
            case PageDown:
                console.holdHorn(page);
                break;
            case PageUp:
                console.releaseHorn(page);
                break;
            case OtherDown:
                console.holdHorn(otherPage);
                break;
            case OtherUp:
                console.releaseHorn(otherPage);
                break;
            case StopAll:
                console.stopAll();
                break;
            }
            EXPECT_EQ(console.hornSounding(), sounds);
            EXPECT_EQ(engine->ChannelIsActive(console.horn().SineStream),
                      sounds ? audio::ACTIVE_PLAYING : audio::ACTIVE_STOPPED);
            // Adds 1 when the sound differs from the step before. In "screen, page, screen lets go
            // first" the expected values are on, on, on, off, which makes two changes and so two
            // signals for four steps.
            changes += sounds != was;
            was = sounds;
        }
        EXPECT_EQ(sounding.size(), changes) << "one signal per change";
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(Console, TheVolumeSwitchCaptionFollowsTheTouchScreens)
{
    // The caption does not follow from quiet() alone: before the first switch it says 50 % with
    // the volume up, while after switching to quiet and back it says 100 % in the same state.
    // Working it out from quiet() would break one of the two.
    EXPECT_EQ(console.volumeSwitchText(), QStringLiteral("Lautstärke 50 %"));
    console.toggleVolume();
    EXPECT_EQ(console.volumeSwitchText(), QStringLiteral("Lautstärke 50 %"));
    console.toggleVolume();
    EXPECT_EQ(console.volumeSwitchText(), QStringLiteral("Lautstärke 100 %"));
    console.toggleVolume();
    EXPECT_EQ(console.volumeSwitchText(), QStringLiteral("Lautstärke 50 %"));
}

TEST_F(Console, TheHornSettingsFollowTheSlidersAndAnnounceEachChange)
{
    console.setHornDefaults();
    QSignalSpy changed(&console, &JingleConsole::hornChanged);
    // The defaults are read from the console, so the rows that should leave a value alone compare
    // with what it really was.
    const double amplitude = console.horn().Amplitude;
    const double frequency = console.horn().Frequency;
    const struct
    {
        const char* name;
        std::function<void()> change;
        double amplitude;
        double frequency;
        int announced;
    } cases[] = {
        {"defaults again change nothing", [&] { console.setHornDefaults(); }, amplitude, frequency, 0},
        {"the loudness slider's top is the loudest", [&] { console.setHornAmplitudeFromSlider(0); }, 32767.0, frequency,
         1},
        {"its bottom is silent", [&] { console.setHornAmplitudeFromSlider(32767); }, 0.0, frequency, 1},
        {"the same position again", [&] { console.setHornAmplitudeFromSlider(32767); }, 0.0, frequency, 0},
        {"the pitch slider's top is 900 Hz", [&] { console.setHornFrequencyFromSlider(100); }, 0.0, 900.0, 1},
        {"its bottom is 0 Hz", [&] { console.setHornFrequencyFromSlider(1000); }, 0.0, 0.0, 1},
        {"higher from below the floor is held there", [&] { console.raiseHornFrequency(950); }, 0.0, 100.0, 1},
        {"higher from the floor stays on it", [&] { console.raiseHornFrequency(900); }, 0.0, 100.0, 0},
        {"higher from above the floor follows the slider",
         [&] {
             // Starts above the 100 Hz floor, which the rows before did not. Position 800 then
             // gives 1000 - 800 = 200 Hz, and 150 and 200 are announced separately. Positions 950
             // and 900 would give 50 and 100 Hz, and both end at 100.
             console.setHornFrequency(150.0);
             console.raiseHornFrequency(800);
         },
         0.0, 200.0, 2},
        {"values as they are",
         [&] {
             console.setHornAmplitude(1234.0);
             // 56 Hz is below the floor and is taken all the same: the floor belongs to
             // raiseHornFrequency, not to setting a value directly.
             console.setHornFrequency(56.0);
         },
         1234.0, 56.0, 2},
        {"back to the defaults", [&] { console.setHornDefaults(); }, 32000.0, 500.0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row's signals are counted on their own.
        changed.clear();
        c.change();
        EXPECT_EQ(console.horn().Amplitude.load(), c.amplitude);
        EXPECT_EQ(console.horn().Frequency.load(), c.frequency);
        EXPECT_EQ(changed.size(), c.announced);
    }
}

TEST_F(Console, APlaylistAssignsNineSlotsAndEmptiesOnlySlotsOneToSevenThatGetNoLine)
{
    for (const int n : {1, 4, 8}) {
        console.slot_laden(n, writeWav(QStringLiteral("old %1.wav").arg(n), 30.0));
    }
    // Slot 4 is playing when the list takes its file away, so emptying has to stop the jingle,
    // free the stream and clear the countdown, not just change the title.
    console.playClick(4);
    const audio::Handle old4 = stream(4), old8 = stream(8);
    const QString list = dir.filePath(QStringLiteral("three.lst"));
    // Two lines only: slots 1 and 2 get files and slots 3 to 7 get none.
    writeFile(list, (writeWav("a.wav", 1.2) + "\r\n" + writeWav("b.wav", 2.2) + "\r\n").toUtf8());

    QString message;
    ASSERT_TRUE(console.loadPlaylist(list, &message));

    EXPECT_EQ(console.slot(1).title, QStringLiteral("a.wav"));
    EXPECT_EQ(console.slot(2).total, 2);
    for (int n = 3; n <= 7; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(stream(n), 0u);
        EXPECT_EQ(console.slot(n).title, QStringLiteral("..."));
        EXPECT_EQ(console.slot(n).shownTotal, 0);
    }
    EXPECT_FALSE(engine->StreamFree(old4)) << "the emptied slot's stream is still allocated";
    EXPECT_EQ(console.state(4), State::Ready);
    EXPECT_EQ(console.slot(4).countdown, 0);
    // Slot 8 got no line either but keeps its file and even the same stream, as running out of
    // lines empties only slots 1 to 7. A "..." line at its place would empty it.
    EXPECT_EQ(stream(8), old8);
    EXPECT_EQ(console.slot(8).title, QStringLiteral("old 8.wav"));
    EXPECT_TRUE(reports.empty());
}

TEST_F(Console, AnUnreadablePlaylistChangesNothingAndSaysWhy)
{
    console.slot_laden(2, writeWav(QStringLiteral("kept.wav"), 2.2));
    const QStringList lines = console.playlist().lines();
    const QString missing = dir.filePath(QStringLiteral("gone.lst"));

    QString message;
    // With loads in the foreground the failure comes back at once through the return value and
    // `message`. With background loads the call returns true and the failure is reported later
    // through errorReported.
    EXPECT_FALSE(console.loadPlaylist(missing, &message));

    // Only the beginning is compared, because the reason that follows the path is not fixed here.
    EXPECT_TRUE(message.startsWith("Die Playliste konnte nicht gelesen werden:\r\n" + missing + "\r\n"))
        << message.toStdString();
    EXPECT_EQ(console.playlist().lines(), lines);
    EXPECT_EQ(console.slot(2).title, QStringLiteral("kept.wav"));
    EXPECT_NE(stream(2), 0u);
}

// The texts the operator sees, compared letter by letter with what drop() returns. A change of
// wording in the console has to be made here too.
const QString onlyTheFirst
    = QStringLiteral("Nur die erste der abgelegten Dateien wurde übernommen, die übrigen wurden ignoriert.");
const QString notOnASlot = QStringLiteral("Eine Sound-Datei bitte auf einen der neun Plätze ziehen.");
const QString refused = QStringLiteral("Nur Sound-Dateien (wav, mp3) und Playlisten (lst) können abgelegt werden.");

// Only the beginning of its message: the path and the reason follow it, which is why the drop
// cases compare with startsWith.
const QString unreadable = QStringLiteral("Die Playliste konnte nicht gelesen werden:\r\n");

struct DropCase
{
    const char* name;
    int slot;
    QStringList files; // names in the test's folder; "" stands for what is no local file
    QString message; // what the operator is told begins with this; empty: nothing
    std::vector<QString> titles; // slots 1 to 3 afterwards (null: no title)
};

TEST_F(Console, DropsLoadSoundsIntoTheirSlotAndPlaylistsAnywhereAndRefuseTheRest)
{
    writeWav(QStringLiteral("a.wav"), 1.2);
    writeWav(QStringLiteral("b.wav"), 2.2);
    writeFile(dir.filePath(QStringLiteral("notes.txt")), "not a sound");
    // The last line has no line break and must still count: the list gives b.wav to slot 1 and
    // a.wav to slot 2.
    writeFile(dir.filePath(QStringLiteral("two.lst")),
              (dir.filePath(QStringLiteral("b.wav")) + "\r\n" + dir.filePath(QStringLiteral("a.wav"))).toUtf8());
    const QString none;
    // Only the first file decides. A sound needs a slot, while a playlist is taken anywhere and
    // fills from slot 1 even when dropped on slot 3. With a text file in front the drop is refused
    // although a sound follows it.
    const DropCase cases[] = {
        {"a sound on slot 2", 2, {"a.wav"}, {}, {none, "a.wav", none}},
        {"two sounds on slot 1", 1, {"b.wav", "a.wav"}, onlyTheFirst, {"b.wav", none, none}},
        {"a sound on no slot", 0, {"a.wav"}, notOnASlot, {none, none, none}},
        {"a playlist on no slot", 0, {"two.lst"}, {}, {"b.wav", "a.wav", "..."}},
        {"a playlist and more on slot 3", 3, {"two.lst", "a.wav"}, onlyTheFirst, {"b.wav", "a.wav", "..."}},
        {"a playlist that is not there", 0, {"gone.lst"}, unreadable, {none, none, none}},
        {"a text file first", 2, {"notes.txt", "a.wav"}, refused, {none, none, none}},
        {"no local file", 2, {""}, refused, {none, none, none}},
        {"nothing", 2, {}, refused, {none, none, none}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new console for each case, so the titles seen afterwards come from this drop alone.
        // The engine is shared.
        JingleConsole fresh(*engine);
        QStringList paths;
        for (const QString& name : c.files) {
            paths << (name.isEmpty() ? QString() : dir.filePath(name));
        }
        const QString message = fresh.drop(c.slot, paths);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
        } else {
            EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
        }
        for (int n = 1; n <= 3; ++n) {
            // QString treats null and empty as equal, so for `none` this accepts an empty title as
            // well as a null one; it still tells both from the "..." of an emptied slot.
            EXPECT_EQ(fresh.slot(n).title, c.titles[std::size_t(n - 1)]) << "slot " << n;
        }
    }
}

TEST_F(Console, ASoundDroppedOnASlotGoesTheChooseButtonsWay)
{
    const QString missing = dir.filePath(QStringLiteral("missing.mp3"));
    // drop() answers only whether the files could be accepted. A sound that then cannot be opened
    // still gives an empty message, and its error goes through errorReported as for a chosen file.
    EXPECT_TRUE(console.drop(6, {missing}).isEmpty());
    EXPECT_FALSE(console.slot(6).playable);
    EXPECT_EQ(console.playlist().lines().at(5), missing);
    EXPECT_EQ(
        reports,
        std::vector<QString>{QStringLiteral("Error creating stream!\r\n(Error code: %1)").arg(audio::ERROR_FILEOPEN)});

    const QString good = writeWav(QStringLiteral("good.wav"), 3.0);
    EXPECT_TRUE(console.drop(6, {good}).isEmpty());
    // A good choice makes the slot playable again after a failed one.
    EXPECT_TRUE(console.slot(6).playable);
    EXPECT_EQ(console.slot(6).countdown, 3);
    EXPECT_EQ(console.playlist().lines().at(5), good);
}

TEST_F(Console, ErrorReportsTheCodeOfTheLastEngineCallAndReportPassesATextAsItIs)
{
    console.slot_laden(1, writeWav(QStringLiteral("ok.wav"), 1.0));
    // The load before succeeded, so the engine's last code is 0 and the text is given that code.
    // Error() adds whatever the last engine call left, so it has to be called before another
    // engine call overwrites it.
    console.Error(QStringLiteral("Kann Wiedergabe nicht starten."));
    console.report(QStringLiteral("Das Ausgabegerät fehlt."));
    EXPECT_EQ(reports,
              (std::vector<QString>{QStringLiteral("Kann Wiedergabe nicht starten.\r\n(Error code: 0)"),
                                    QStringLiteral("Das Ausgabegerät fehlt.")}));
}

// The output device goes away and comes back, as the engine's dispatcher reports it.
class ConsoleOutputLoss : public EngineFixture
{
protected:
    // Puts an engine whose output can be made to fail in the place of the fixture's own. The
    // console takes a reference to the engine, so it is built only after the exchange, and the new
    // engine needs its own Init first.
    ConsoleOutputLoss()
    {
        auto faultyEngine = std::make_unique<FaultyEngine>(clock);
        // Taken before the move, as `engine` does not offer setOutputWorking.
        faulty = faultyEngine.get();
        engine = std::move(faultyEngine);
        engine->Init(0, rate, 0, nullptr, nullptr);
        console = std::make_unique<JingleConsole>(*engine);
        QObject::connect(console.get(), &JingleConsole::errorReported,
                         [this](const QString& text) { reports.push_back(text); });
    }

    void setOutputWorking(bool working)
    {
        faulty->setOutputWorking(working);
        // The loss or return reaches the console as a posted event, so it is delivered here and
        // the tests can check the result at once.
        QCoreApplication::sendPostedEvents();
    }
    std::uint32_t activity(int n) { return engine->ChannelIsActive(console->slot(n).stream); }

    // Does not own the engine; valid as long as `engine` holds it.
    FaultyEngine* faulty = nullptr;
    std::unique_ptr<JingleConsole> console; // goes before the engine
    std::vector<QString> reports;
};

TEST_F(ConsoleOutputLoss, ALossIsReportedOnceAndThePlayingSlotsGoBackToReady)
{
    for (int n : {1, 2, 3}) {
        console->slot_laden(n, writeWav(QStringLiteral("%1.wav").arg(n), 10.0));
    }
    console->playClick(1);
    console->playClick(2);
    // Puts one playing and one fading slot in the way of the loss. Both have to be reset, but the
    // operator gets one report for the output, not one for each slot.
    console->fadeClick(2);
    play(1.0);

    setOutputWorking(false);
    EXPECT_EQ(
        reports,
        std::vector<QString>{outputLostText + QStringLiteral("\r\n(Error code: %1)").arg(audio::ERROR_DEVICE_LOST)});
    for (int n : {1, 2}) {
        EXPECT_EQ(console->state(n), State::Ready) << n;
        EXPECT_FALSE(console->slot(n).fadePending) << n;
        EXPECT_EQ(activity(n), audio::ACTIVE_STOPPED) << n;
        // Rewound as by a stop, so the next start begins at the beginning and not where the output
        // went away.
        EXPECT_EQ(engine->ChannelGetPosition(console->slot(n).stream, audio::POS_BYTE), 0u) << n;
    }
    EXPECT_EQ(console->state(3), State::Ready);
    EXPECT_EQ(console->slot(3).countdown, 10) << "a slot at rest stays as it was";
}

TEST_F(ConsoleOutputLoss, APressWhileTheOutputIsGoneReportsTheLossAndSoundsOnceItIsBack)
{
    console->slot_laden(1, writeWav(QStringLiteral("1.wav"), 10.0));
    setOutputWorking(false);
    // Drops the report of the loss itself; what counts from here on is what the press says.
    reports.clear();

    console->playClick(1);
    EXPECT_EQ(reports, std::vector<QString>{errorReportText(outputLostText, audio::ERROR_DEVICE_LOST)})
        << "the press says the output is lost, not an engine code";
    EXPECT_EQ(console->state(1), State::Ready);

    setOutputWorking(true);
    EXPECT_EQ(reports.size(), 1u) << "the output's return needs no word";
    // The stream loaded before the loss is used again without a new load.
    console->playClick(1);
    EXPECT_EQ(console->state(1), State::Playing);
    EXPECT_EQ(activity(1), audio::ACTIVE_PLAYING);
}

// The program's start-up with no window at all: the console brings the real engine up, reports the default jingles
// this test's folder lacks, and is then played like at the screen.
class ConsoleStartup : public EngineFixture
{
protected:
    ConsoleStartup()
    {
        // The console asks for the time through this lambda, so a test moves it by adding to
        // clockMs. The engine's clock is a separate one and is advanced by play().
        console.setClock([this] { return clockMs; });
        QObject::connect(&console, &JingleConsole::errorReported,
                         [this](const QString& text) { reports.push_back(text); });
    }

    JingleConsole console{*engine};
    std::vector<QString> reports;
    qint64 clockMs = 0;
};

TEST_F(ConsoleStartup, StartsAndPlaysWithoutAWindow)
{
    std::vector<QString> boxes;
    int questionsRestored = 0;
    // The two callbacks show a text box and restore the questions. A start-up that succeeds calls
    // neither, which the checks below confirm, and so it needs no window.
    ASSERT_EQ(console.start([&](const QString& text) { boxes.push_back(text); }, [&] { ++questionsRestored; }),
              StartupOutcome::Running);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(questionsRestored, 0);
    EXPECT_EQ(console.outdev()[1], 1u);

    const QStringList defaults{QStringLiteral("Reiten - Star Wars (Einmarsch).mp3"),
                               QStringLiteral("Reiten - Fanfahre.mp3"),
                               QStringLiteral("Reiten - Frei Weg (Galopp).mp3")};
    // Missing default files do not stop the start-up: the outcome is still Running, each file
    // gives one report in slot order, and its path stays in the store.
    ASSERT_EQ(reports.size(), 3u);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(reports[std::size_t(n - 1)],
                  QStringLiteral("Error creating stream!\r\n(Error code: %1)").arg(audio::ERROR_FILEOPEN));
        EXPECT_EQ(console.playlist().lines().at(n - 1), programFolder() + defaults[n - 1]);
        EXPECT_FALSE(console.slot(n).playable);
    }
    EXPECT_EQ(console.horn().Frequency.load(), 500.0);
    EXPECT_EQ(console.horn().Amplitude.load(), 32000.0);

    console.slot_laden(4, writeWav(QStringLiteral("four.wav"), 2.0));
    ASSERT_TRUE(console.pressPlay(4));
    EXPECT_EQ(engine->ChannelIsActive(console.slot(4).stream), audio::ACTIVE_PLAYING);
    play(1.0);
    console.countdownTick(4);
    EXPECT_EQ(console.slot(4).countdown, 1);
    play(1.5);
    EXPECT_EQ(console.state(4), JingleConsole::SlotState::Ready);

    // Esc as the operator gives it: a fade, then, within a second, everything silent.
    clockMs += 1000;
    ASSERT_TRUE(console.pressPlay(4));
    console.escapePressed();
    EXPECT_EQ(console.state(4), JingleConsole::SlotState::Fading);
    // Moves exactly to the limit, which still counts as within the time: the second Esc stops
    // everything. The engine's clock is not advanced in between, so the silence comes from this
    // press and not from the fade running out.
    clockMs += JingleConsole::stopAllEscapeMs;
    console.escapePressed();
    EXPECT_EQ(console.state(4), JingleConsole::SlotState::Ready);
    EXPECT_EQ(engine->ChannelIsActive(console.slot(4).stream), audio::ACTIVE_STOPPED);

    console.holdHorn(JingleConsole::screenHornHolder);
    EXPECT_EQ(engine->ChannelIsActive(console.horn().SineStream), audio::ACTIVE_PLAYING);
    console.releaseHorn(JingleConsole::screenHornHolder);
    // Still the three from the start-up: playing, Esc and the horn added no report.
    EXPECT_EQ(reports.size(), 3u);
}

} // namespace
