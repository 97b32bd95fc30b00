// The main window draws what the console announces: the slots' rows, the marquee, the volume switch and the horn
// button, and its controls reach the console. Timers are driven by calling their handlers, the engine by advancing
// its clock.
#include "console/slottext.h"
#include "mainwindow/form1fixture.h"
#include "support/drops.h"
#include "widgets/tgauge.h"
#include "widgets/trasterlab.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace audio = klangor::audio;

namespace {

// Most tests load short generated files through slot_laden, call the console's click and tick
// handlers directly, and then compare the widgets with the engine's state. Sound time moves on
// only when play() is called, so positions and countdowns come out exact. Tests that need real
// mouse events show the window first.
class Form1SlotsTest : public Form1Fixture
{
protected:
    void SetUp() override
    {
        // The form has to exist before the count is taken: whatever its creation reports then lies
        // below the mark and drops out of newMessages().
        createForm1();
        startupMessages = dialogs.messages().size();
    }

    // Messages since start-up (which reports the three missing default jingles).
    std::vector<QString> newMessages() const
    {
        // messageTexts() is in order of arrival, so cutting the first startupMessages entries
        // leaves what the test itself caused. The cut needs a list that has not shrunk since
        // SetUp.
        std::vector<QString> texts = messageTexts();
        texts.erase(texts.begin(), texts.begin() + std::ptrdiff_t(startupMessages));
        return texts;
    }

    // Whether slot n shows its playing state in its controls.
    bool showsPlaying(int n) const
    {
        const SlotControls& slot = slotControls(*form1, n);
        // isHidden() tells whether the control itself was hidden. isVisible() would be false for
        // every control as long as the window is not shown, and most tests never show it.
        return slot.play->isHidden() && !slot.stop->isHidden();
    }
    // A slot at rest shows its play button and `countdown` (a reload shows the new length there).
    bool showsAtRest(int n, const QString& countdown = QStringLiteral("00:00")) const
    {
        // The total length is left out on purpose: a stopped slot keeps it, while countdown and
        // gauge go back.
        const SlotControls& slot = slotControls(*form1, n);
        return !slot.play->isHidden() && slot.stop->isHidden() && slot.countdownDisplay->text() == countdown
            && slot.gauge->progress() == 0;
    }
    bool marqueeAtRest() const
    {
        // Rest means four things together: today's date as text, centred, not scrolling, and
        // Panel2 not hidden. Checking the text alone would miss a marquee left in its scrolling
        // mode.
        return marquee()->text() == dateText(QDate::currentDate()) && marquee()->autoCenter()
            && marquee()->scrollMode() == TRasterLab::rdsmOff && !controlOf<QFrame>(*form1, "Panel2")->isHidden();
    }
    bool marqueeScrolls(const QString& title) const
    {
        // The exact opposite of marqueeAtRest() in each part, with the file name as text, so the
        // two can never hold at once.
        return marquee()->text() == title && !marquee()->autoCenter()
            && marquee()->scrollMode() == TRasterLab::rdsmRight && controlOf<QFrame>(*form1, "Panel2")->isHidden();
    }
    // Asks the engine, not the widgets, so a test can tell a slot that merely looks as if it plays
    // from one that does. The handle is read afresh on each call because loading replaces it.
    std::uint32_t activity(int n) { return engine->ChannelIsActive(console->slot(n).stream); }

    // Number of messages already recorded when SetUp ends; newMessages() skips that many.
    std::size_t startupMessages = 0;
};

TEST_F(Form1SlotsTest, LoadingShowsTheFileInItsSlotOnly)
{
    // 2.5 seconds are chosen to show that lengths are cut to whole seconds: label, countdown and
    // gauge maximum all give 2, not 3.
    const QString path = writeWav(QStringLiteral("Fanfare.wav"), 2.5);

    console->slot_laden(4, path);

    const SlotControls& slot = slotControls(*form1, 4);
    EXPECT_NE(console->slot(4).stream, 0u);
    EXPECT_EQ(slot.title->text(), QStringLiteral("Fanfare.wav"));
    EXPECT_TRUE(slot.play->isEnabled());
    EXPECT_EQ(slot.totalLabel->text(), QStringLiteral("00:02"));
    // The label is as wide as its text, so its width has to follow when a new length is written
    // into it.
    EXPECT_EQ(slot.totalLabel->width(), slot.totalLabel->fontMetrics().horizontalAdvance(QStringLiteral("00:02")));
    EXPECT_EQ(slot.countdownDisplay->text(), QStringLiteral("00:02"));
    EXPECT_EQ(slot.gauge->maxValue(), 2);
    EXPECT_EQ(console->playlist().lines().at(3), path);
    EXPECT_TRUE(newMessages().empty());
    for (const int other : {1, 2, 3, 5, 6, 7, 8, 9}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(console->slot(other).stream, 0u);
        EXPECT_EQ(slotControls(*form1, other).countdownDisplay->text(), QStringLiteral("00:00"));
        // 300 is the gauge's maximum in a slot that has not loaded a file; a successful load
        // replaces it with the length in seconds.
        EXPECT_EQ(slotControls(*form1, other).gauge->maxValue(), 300);
        // Slots 1 to 3 tried their missing default jingles at start-up, and a failed load disables
        // Play. Slots 5 to 9 have tried nothing, so their buttons are still enabled.
        EXPECT_EQ(slotControls(*form1, other).play->isEnabled(), other > 3);
    }
}

TEST_F(Form1SlotsTest, FileNamesShowAsTheyAreNotAsMarkup)
{
    // The name holds both a tag and an entity, so a label that guesses the text format would take
    // it for rich text.
    const QString name = QStringLiteral("<b>Intro &amp; Auszug.wav");
    console->slot_laden(2, writeWav(name, 1.0));

    const QLabel* title = slotControls(*form1, 2).title;
    // text() returns the raw string however the label draws it, so this check cannot prove plain
    // display; the width below does.
    EXPECT_EQ(title->text(), name);
    // Read as markup it would be the shorter "Intro & Auszug.wav" in bold.
    EXPECT_GE(title->sizeHint().width(), title->fontMetrics().horizontalAdvance(name));
}

TEST_F(Form1SlotsTest, LongFilesShowMoreThan99Minutes)
{
    // A low sample rate keeps the 100-minute file small.
    console->slot_laden(6, writeWav(QStringLiteral("b.wav"), 6000.0, 1000));
    // 6000 seconds are 100 minutes: the minutes run on to three digits and do not turn into hours.
    EXPECT_EQ(slotControls(*form1, 6).totalLabel->text(), QStringLiteral("100:00"));
}

TEST_F(Form1SlotsTest, AFailedLoadDisablesPlayAndKeepsTheSlotsTexts)
{
    const QString good = writeWav(QStringLiteral("good.wav"), 2.0);
    // A good file goes in first, so that there are texts and a length for the failed load to leave
    // alone.
    console->slot_laden(3, good);
    const QString missing = dir.filePath(QStringLiteral("missing.wav"));

    console->slot_laden(3, missing);

    const SlotControls& slot = slotControls(*form1, 3);
    // The earlier stream is gone from the slot although its name and length still show; with no
    // stream to play, Play must be disabled.
    EXPECT_EQ(console->slot(3).stream, 0u);
    EXPECT_FALSE(slot.play->isEnabled());
    EXPECT_EQ(slot.title->text(), QStringLiteral("good.wav"));
    EXPECT_EQ(slot.totalLabel->text(), QStringLiteral("00:02"));
    EXPECT_EQ(slot.countdownDisplay->text(), QStringLiteral("00:02"));
    EXPECT_EQ(slot.gauge->maxValue(), 2);
    // The playlist takes the path that was asked for, even though it failed, so here it differs
    // from the title on show.
    EXPECT_EQ(console->playlist().lines().at(2), missing);
    // The report carries the code of the failed opening.
    EXPECT_EQ(
        newMessages(),
        std::vector<QString>{QStringLiteral("Error creating stream!\r\n(Error code: %1)").arg(audio::ERROR_FILEOPEN)});
    EXPECT_EQ(dialogs.messages().back().owner, form1.get());
    EXPECT_FALSE(dialogs.messages().back().blocking);
    // Starts at 4 because slots 1 and 2 have been disabled since start-up, which says nothing
    // about this load.
    for (int other = 4; other <= TForm1::slotCount; ++other) {
        EXPECT_TRUE(slotControls(*form1, other).play->isEnabled()) << other;
    }
}

TEST_F(Form1SlotsTest, PlayCountsDownAndFillsTheGauge)
{
    // 75 seconds take the countdown across a minute boundary: 75 - 1 = 74 is shown as 01:14.
    console->slot_laden(1, writeWav(QStringLiteral("long.wav"), 75.0, 8000));
    ASSERT_EQ(console->slot(1).total, 75);

    console->playClick(1);
    const SlotControls& slot = slotControls(*form1, 1);
    EXPECT_TRUE(showsPlaying(1));
    EXPECT_TRUE(marqueeScrolls(QStringLiteral("long.wav")));
    EXPECT_EQ(console->lied(), console->slot(1).stream);
    EXPECT_EQ(activity(1), audio::ACTIVE_PLAYING);
    // Starting sets the stream to 0.7; a stream loaded but not started has 1.0.
    EXPECT_FLOAT_EQ(volume(console->slot(1).stream), 0.7f);

    play(1.0);
    console->countdownTick(1);
    EXPECT_EQ(slot.countdownDisplay->text(), QStringLiteral("01:14"));
    // 1 of 75 is 1.33 percent and 74 of 75 is 98.67; the gauge gives 1 and 98, so percentages are
    // cut, not rounded.
    EXPECT_EQ(slot.gauge->percentDone(), 1);

    for (int second = 2; second <= 74; ++second) {
        play(1.0);
        console->countdownTick(1);
    }
    EXPECT_EQ(slot.countdownDisplay->text(), QStringLiteral("00:01"));
    EXPECT_EQ(slot.gauge->percentDone(), 98);
    // The last tick can come as the end's news is on its way: the whole length played.
    play(0.9);
    // 74.9 seconds have been played, so the stream has not ended and the slot has not been reset.
    // Had the end come, the gauge would be back at 0 instead of full at 75.
    console->countdownTick(1);
    EXPECT_EQ(slot.countdownDisplay->text(), QStringLiteral("00:00"));
    EXPECT_EQ(slot.gauge->percentDone(), 100);
    EXPECT_EQ(slot.gauge->progress(), 75);
}

TEST_F(Form1SlotsTest, StopRewindsAndTheNextStartShowsZeroForTheFirstSecond)
{
    console->slot_laden(2, writeWav(QStringLiteral("s.wav"), 10.0));
    console->playClick(2);
    play(3.0);
    console->countdownTick(2);
    // Makes sure the stream really has moved, as otherwise the check for position 0 after the stop
    // would prove nothing.
    ASSERT_GT(engine->ChannelGetPosition(console->slot(2).stream, audio::POS_BYTE), 0u);

    console->stopClick(2);
    EXPECT_TRUE(showsAtRest(2));
    EXPECT_TRUE(marqueeAtRest());
    EXPECT_EQ(activity(2), audio::ACTIVE_STOPPED);
    EXPECT_EQ(engine->ChannelGetPosition(console->slot(2).stream, audio::POS_BYTE), 0u);
    EXPECT_EQ(slotControls(*form1, 2).totalLabel->text(), QStringLiteral("00:10"));

    console->playClick(2);
    // The display keeps the 00:00 of the stop until the first tick, which then shows 10 - 1 = 9
    // seconds.
    EXPECT_EQ(slotControls(*form1, 2).countdownDisplay->text(), QStringLiteral("00:00"));
    play(1.0);
    console->countdownTick(2);
    EXPECT_EQ(slotControls(*form1, 2).countdownDisplay->text(), QStringLiteral("00:09"));
}

TEST_F(Form1SlotsTest, PlayOnAnEmptySlotReportsAndLeavesItStopped)
{
    // Slot 4 is empty and has no stream, so the engine refuses the handle. The click must not
    // leave the stop button or a scrolling marquee behind.
    console->playClick(4);

    EXPECT_EQ(
        newMessages(),
        std::vector<QString>{QStringLiteral("Error playing stream!\r\n(Error code: %1)").arg(audio::ERROR_HANDLE)});
    EXPECT_TRUE(showsAtRest(4));
    EXPECT_TRUE(marqueeAtRest());
}

// A mis-tap on an empty slot must not lock the console: its report stays up while the other slots work.
TEST_F(Form1SlotsTest, TheErrorReportOfAMisTapLeavesTheOtherSlotsUsable)
{
    console->slot_laden(2, writeWav(QStringLiteral("two.wav"), 10.0));
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    DialogSeam::install(nullptr); // Qt's own message boxes
    // Were the report modal, the click below would not come back until the box closed: close it then, and say so.
    bool blocked = false;
    // If the box ran its own event loop, this timer would still fire inside it and free the test.
    // The flag is declared before the timer, so it outlives the handler that writes to it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&blocked] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            blocked = true;
            modal->close();
        }
    });
    guard.start(5000);

    // Slot 4 is empty but its Play button is enabled; slots 1 to 3 would swallow the click, as
    // theirs are disabled after start-up.
    QTest::mouseClick(slotControls(*form1, 4).play, Qt::LeftButton);
    EXPECT_FALSE(blocked);
    // The box is found among the form's children, which also shows that the form is its parent.
    auto* box = form1->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Error playing stream!\r\n(Error code: %1)").arg(audio::ERROR_HANDLE));
    EXPECT_TRUE(showsAtRest(4));

    QTest::mouseClick(slotControls(*form1, 2).play, Qt::LeftButton);
    EXPECT_TRUE(showsPlaying(2));
    EXPECT_EQ(activity(2), audio::ACTIVE_PLAYING);
    QTest::mouseClick(slotControls(*form1, 2).fade, Qt::LeftButton);
    EXPECT_EQ(console->state(2), JingleConsole::SlotState::Fading);
    // Starting and fading slot 2 must not have closed the report either.
    EXPECT_TRUE(box->isVisible());
    box->close();
    // Puts the recording dialogs back for what follows, after the real box is closed.
    DialogSeam::install(&dialogs);
}

TEST_F(Form1SlotsTest, ASoundDroppedOnAnyPartOfASlotsRowGoesIntoThatSlot)
{
    // Each case aims at a different kind of control, since any one of them could take the drop for
    // itself or lead to the wrong slot.
    const struct
    {
        int slot;
        QWidget* part;
    } cases[] = {
        {1, slotControls(*form1, 1).countdownDisplay},
        {4, slotControls(*form1, 4).title},
        {7, slotControls(*form1, 7).play},
        {8, slotControls(*form1, 8).gauge},
        {9, slotControls(*form1, 9).fade},
        {2, slotControls(*form1, 2).totalLabel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        const QString path = writeWav(QStringLiteral("dropped %1.wav").arg(c.slot), 3.0);
        // geometry() is relative to the control's parent, so its centre serves as a drop point on
        // the form.
        dropFiles(*form1, c.part->geometry().center(), {path});
        EXPECT_EQ(slotControls(*form1, c.slot).title->text(), QStringLiteral("dropped %1.wav").arg(c.slot));
        EXPECT_EQ(console->playlist().lines().at(c.slot - 1), path);
    }
    EXPECT_TRUE(newMessages().empty());

    // Beside the rows: refused, with a report that blocks nothing.
    dropFiles(*form1, controlOf<QLabel>(*form1, "Image1")->geometry().center(),
              {writeWav(QStringLiteral("beside.wav"), 1.0)});
    ASSERT_EQ(newMessages().size(), 1u);
    EXPECT_FALSE(dialogs.messages().back().blocking);
    EXPECT_EQ(dialogs.messages().back().owner, form1.get());
}

TEST_F(Form1SlotsTest, TheMarqueeFollowsTheLastStartAndTheLastStop)
{
    console->slot_laden(1, writeWav(QStringLiteral("first.wav"), 10.0));
    console->slot_laden(2, writeWav(QStringLiteral("second.wav"), 10.0));

    console->playClick(1);
    // One step by hand moves the scroll off its start; otherwise a restart from the beginning
    // could not be told from a scroll that runs on.
    marquee()->scrollStep();
    const int offset = marquee()->scrollOffset();
    console->playClick(2);
    EXPECT_TRUE(marqueeScrolls(QStringLiteral("second.wav")));
    EXPECT_EQ(marquee()->scrollOffset(),
              offset); // the running scroll is not moved back
    EXPECT_EQ(console->lied(), console->slot(2).stream);

    // The marquee goes by the latest event, not by what still sounds: stopping slot 1 brings back
    // the date while slot 2 plays on.
    console->stopClick(1);
    EXPECT_TRUE(marqueeAtRest());
    EXPECT_TRUE(showsPlaying(2));
    EXPECT_EQ(activity(2), audio::ACTIVE_PLAYING);
}

TEST_F(Form1SlotsTest, TheEndOfAStreamResetsTheSlotThatOwnsIt)
{
    // Slot 5 plays a longer file beside each of the two, so resetting the wrong slot, or all of
    // them, would show.
    for (const int n : {1, 7}) {
        SCOPED_TRACE(n);
        console->slot_laden(5, writeWav(QStringLiteral("other%1.wav").arg(n), 10.0));
        console->slot_laden(n, writeWav(QStringLiteral("short%1.wav").arg(n), 1.0));
        console->playClick(5);
        console->playClick(n);
        console->countdownTick(n);

        // 1.2 seconds run past the end of the 1-second file but leave the 10-second one playing.
        // Nothing calls stopClick here: the end of the stream alone resets the slot.
        play(1.2);

        EXPECT_TRUE(showsAtRest(n));
        EXPECT_TRUE(marqueeAtRest());
        EXPECT_TRUE(showsPlaying(5));
        EXPECT_EQ(activity(5), audio::ACTIVE_PLAYING);
        // Slot 5 is stopped so that the next round loads its file into a slot at rest.
        console->stopClick(5);
    }
}

TEST_F(Form1SlotsTest, FadeOnAnIdleSlotPutsTheMarqueeToRestWhileAnotherPlaysOn)
{
    console->slot_laden(8, writeWav(QStringLiteral("eight.wav"), 10.0));
    console->playClick(8);

    // Slot 2 is empty, so there is nothing to fade; the click and one tick still bring the marquee
    // to rest, and must not touch the volume of slot 8.
    console->fadeClick(2);
    console->fadeTick(2);

    EXPECT_TRUE(marqueeAtRest());
    EXPECT_TRUE(showsPlaying(8));
    EXPECT_EQ(activity(8), audio::ACTIVE_PLAYING);
    EXPECT_FLOAT_EQ(volume(console->slot(8).stream), 0.7f);
}

TEST_F(Form1SlotsTest, TheVolumeSwitchSetsSlotsOneToSevenOnly)
{
    // 1 and 7 are the ends of the switched range, 8 and 9 lie just beyond it. One slot of each
    // pair plays and the other does not, so both states are covered.
    for (const int n : {1, 7, 8, 9}) {
        console->slot_laden(n, writeWav(QStringLiteral("v%1.wav").arg(n), 5.0));
    }
    console->playClick(1);
    console->playClick(8);

    // Emitting the signal tests what the switch does without a visible window; the mouse handling
    // has a test of its own.
    Q_EMIT controlOf<SwitchPanel>(*form1, "Panel1")->clicked();
    EXPECT_EQ(controlOf<SwitchPanel>(*form1, "Panel1")->color(), clRed);
    EXPECT_EQ(controlOf<SwitchPanel>(*form1, "Panel1")->text(), QStringLiteral("Lautstärke 50 %"));
    EXPECT_FLOAT_EQ(volume(console->slot(1).stream), 0.4f);
    EXPECT_FLOAT_EQ(volume(console->slot(7).stream), 0.4f); // not playing: set all the same
    EXPECT_FLOAT_EQ(volume(console->slot(8).stream), 0.7f);
    // Slot 9 has not been started, so neither the start's 0.7 nor the switch's 0.4 has reached it.
    EXPECT_FLOAT_EQ(volume(console->slot(9).stream), 1.0f);

    // A start while the switch is red plays at 0.7.
    console->playClick(7);
    // A start sets its own volume and does not ask the switch, so slot 7 goes from 0.4 to 0.7
    // although the panel stays red.
    EXPECT_FLOAT_EQ(volume(console->slot(7).stream), 0.7f);

    Q_EMIT controlOf<SwitchPanel>(*form1, "Panel1")->clicked();
    EXPECT_EQ(controlOf<SwitchPanel>(*form1, "Panel1")->color(), clMoneyGreen);
    EXPECT_EQ(controlOf<SwitchPanel>(*form1, "Panel1")->text(), QStringLiteral("Lautstärke 100 %"));
    EXPECT_FLOAT_EQ(volume(console->slot(1).stream), 0.7f);
    EXPECT_TRUE(newMessages().empty());
}

TEST_F(Form1SlotsTest, TheVolumeSwitchSinksWhileHeldAndSwitchesOnACompleteClick)
{
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    SwitchPanel* panel = controlOf<SwitchPanel>(*form1, "Panel1");

    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(20, 20));
    // The border alone changes on the press; the switching waits for the release.
    EXPECT_FALSE(panel->singleLineBorder());
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(panel->singleLineBorder());
    EXPECT_EQ(panel->color(), clRed);

    // Released outside the panel: no switch.
    QTest::mousePress(panel, Qt::RightButton, {}, QPoint(20, 20));
    // x = 400 lies outside the panel. The border must come back all the same, and the colour stays
    // red; a switch would have turned it green.
    QTest::mouseRelease(panel, Qt::RightButton, {}, QPoint(400, 20));
    EXPECT_TRUE(panel->singleLineBorder());
    EXPECT_EQ(panel->color(), clRed);
}

TEST_F(Form1SlotsTest, ButtonsAndTimersReachTheirSlot)
{
    console->slot_laden(9, writeWav(QStringLiteral("nine.wav"), 5.0));
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));

    // The buttons are looked up by object name to test the wiring itself: BitBtn29 plays slot 9,
    // BitBtn30 fades it and BitBtn28 stops it.
    QTest::mouseClick(form1->findChild<QPushButton*>(QStringLiteral("BitBtn29")), Qt::LeftButton);
    EXPECT_TRUE(showsPlaying(9));
    play(1.0);
    // Firing the timer's own signal runs whatever is connected to it, without waiting for real
    // time. A timer wired to another slot would leave this display unchanged.
    QMetaObject::invokeMethod(console->findChild<QTimer*>(QStringLiteral("Timer10")), "timeout");
    EXPECT_EQ(slotControls(*form1, 9).countdownDisplay->text(), QStringLiteral("00:04"));
    QTest::mouseClick(form1->findChild<QPushButton*>(QStringLiteral("BitBtn30")), Qt::LeftButton);
    EXPECT_TRUE(console->findChild<QTimer*>(QStringLiteral("Timer20"))->isActive());
    clockMs += 1000;
    // Stop is clicked while the fade is still under way, and must bring the slot to rest from
    // there too.
    QTest::mouseClick(form1->findChild<QPushButton*>(QStringLiteral("BitBtn28")), Qt::LeftButton);
    EXPECT_TRUE(showsAtRest(9));
}

TEST_F(Form1SlotsTest, TheHornSoundsWhileTheBellIsHeld)
{
    // The window is shown first because isVisible() below is true only when the parents are
    // visible as well.
    form1->show();
    console->setHornEnabled(true);
    EXPECT_TRUE(controlOf<HoldButton>(*form1, "BitBtn23")->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));

    QTest::mousePress(controlOf<HoldButton>(*form1, "BitBtn23"), Qt::LeftButton, {}, QPoint(100, 30));
    // The handle is read after the press and kept, so that the checks below follow this one stream
    // through to its stop.
    const audio::Handle horn = console->horn().SineStream;
    ASSERT_NE(horn, 0u);
    EXPECT_EQ(engine->ChannelIsActive(horn), audio::ACTIVE_PLAYING);
    // The pointer leaves the button with the mouse still held: the horn must sound on, and the
    // release out there must still silence it.
    QTest::mouseMove(controlOf<HoldButton>(*form1, "BitBtn23"), QPoint(-200, -100));
    EXPECT_EQ(engine->ChannelIsActive(horn), audio::ACTIVE_PLAYING);
    QTest::mouseRelease(controlOf<HoldButton>(*form1, "BitBtn23"), Qt::LeftButton, {}, QPoint(-200, -100));
    EXPECT_EQ(engine->ChannelIsActive(horn), audio::ACTIVE_STOPPED);
    EXPECT_TRUE(newMessages().empty());
    EXPECT_EQ(console->horn().Frequency.load(), 500.0);
    EXPECT_EQ(console->horn().Amplitude.load(), 32000.0);
    console->setHornEnabled(false);
    EXPECT_TRUE(controlOf<HoldButton>(*form1, "BitBtn23")->isHidden());
}

} // namespace
