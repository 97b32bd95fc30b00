// The jingle slots on the real engine: loading, play, stop, countdown, end of stream, fade-out, the volume switch
// and the horn button. Timers are driven by calling their handlers, the engine by advancing its clock.
#include "faultyengine.h"
#include "form1fixture.h"
#include "slottext.h"
#include "tgauge.h"
#include "trasterlab.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace audio = klangor::audio;

namespace {

class Form1SlotsTest : public Form1Fixture
{
protected:
    void SetUp() override
    {
        createForm1();
        startupMessages = dialogs.messages().size();
    }

    // Messages since start-up (which reports the three missing default jingles).
    std::vector<QString> newMessages() const
    {
        std::vector<QString> texts = messageTexts();
        texts.erase(texts.begin(), texts.begin() + std::ptrdiff_t(startupMessages));
        return texts;
    }

    // Whether slot n shows its playing state in its controls.
    bool showsPlaying(int n) const
    {
        const JingleSlot& slot = form1->slots[n];
        return slot.play->isHidden() && !slot.stop->isHidden() && slot.countdownTimer->isActive();
    }
    // A slot at rest shows its play button and `countdown` (a reload shows the new length there).
    bool showsAtRest(int n, const QString& countdown = QStringLiteral("00:00")) const
    {
        const JingleSlot& slot = form1->slots[n];
        return !slot.play->isHidden() && slot.stop->isHidden() && !slot.countdownTimer->isActive()
            && slot.countdownDisplay->text() == countdown && slot.gauge->progress() == 0;
    }
    bool marqueeAtRest() const
    {
        return form1->RasterLab1->text() == dateText(QDate::currentDate()) && form1->RasterLab1->autoCenter()
            && form1->RasterLab1->scrollMode() == TRasterLab::rdsmOff && !form1->Panel2->isHidden();
    }
    bool marqueeScrolls(const QString& title) const
    {
        return form1->RasterLab1->text() == title && !form1->RasterLab1->autoCenter()
            && form1->RasterLab1->scrollMode() == TRasterLab::rdsmRight && form1->Panel2->isHidden();
    }
    std::uint32_t activity(int n) { return engine->ChannelIsActive(form1->strs[n]); }

    std::size_t startupMessages = 0;
};

TEST_F(Form1SlotsTest, LoadingShowsTheFileInItsSlotOnly)
{
    const QString path = writeWav(QStringLiteral("Fanfare.wav"), 2.5);

    form1->slot_laden(4, path);

    const JingleSlot& slot = form1->slots[4];
    EXPECT_NE(form1->strs[4], 0u);
    EXPECT_EQ(slot.title->text(), QStringLiteral("Fanfare.wav"));
    EXPECT_TRUE(slot.play->isEnabled());
    EXPECT_EQ(slot.total, 2); // 2.5 s: the half goes to the even neighbour
    EXPECT_EQ(slot.totalLabel->text(), QStringLiteral("00:02"));
    EXPECT_EQ(slot.totalLabel->width(), slot.totalLabel->fontMetrics().horizontalAdvance(QStringLiteral("00:02")));
    EXPECT_EQ(slot.countdownDisplay->text(), QStringLiteral("00:02"));
    EXPECT_EQ(slot.gauge->maxValue(), 2);
    EXPECT_EQ(form1->playlist.lines().at(3), path);
    EXPECT_TRUE(newMessages().empty());
    for (const int other : {1, 2, 3, 5, 6, 7, 8, 9}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(form1->strs[other], 0u);
        EXPECT_EQ(form1->slots[other].countdownDisplay->text(), QStringLiteral("00:00"));
        EXPECT_EQ(form1->slots[other].gauge->maxValue(), 300);
        EXPECT_EQ(form1->slots[other].play->isEnabled(), other > 3);
    }
}

TEST_F(Form1SlotsTest, FileNamesShowAsTheyAreNotAsMarkup)
{
    const QString name = QStringLiteral("<b>Intro &amp; Auszug.wav");
    form1->slot_laden(2, writeWav(name, 1.0));

    const QLabel* title = form1->slots[2].title;
    EXPECT_EQ(title->text(), name);
    // Read as markup it would be the shorter "Intro & Auszug.wav" in bold.
    EXPECT_GE(title->sizeHint().width(), title->fontMetrics().horizontalAdvance(name));
}

TEST_F(Form1SlotsTest, LengthsRoundHalfToEvenAndLongFilesShowMoreThan99Minutes)
{
    form1->slot_laden(5, writeWav(QStringLiteral("a.wav"), 3.5));
    EXPECT_EQ(form1->slots[5].total, 4);
    // A low sample rate keeps the 100-minute file small.
    form1->slot_laden(6, writeWav(QStringLiteral("b.wav"), 6000.0, 1000));
    EXPECT_EQ(form1->slots[6].totalLabel->text(), QStringLiteral("100:00"));
}

TEST_F(Form1SlotsTest, AFailedLoadDisablesPlayAndKeepsTheSlotsTexts)
{
    const QString good = writeWav(QStringLiteral("good.wav"), 2.0);
    form1->slot_laden(3, good);
    const QString missing = dir.filePath(QStringLiteral("missing.wav"));

    form1->slot_laden(3, missing);

    const JingleSlot& slot = form1->slots[3];
    EXPECT_EQ(form1->strs[3], 0u);
    EXPECT_FALSE(slot.play->isEnabled());
    EXPECT_EQ(slot.title->text(), QStringLiteral("good.wav"));
    EXPECT_EQ(slot.totalLabel->text(), QStringLiteral("00:02"));
    EXPECT_EQ(slot.countdownDisplay->text(), QStringLiteral("00:02"));
    EXPECT_EQ(slot.gauge->maxValue(), 2);
    EXPECT_EQ(slot.total, 2);
    EXPECT_EQ(form1->playlist.lines().at(2), missing);
    // The report carries the code of the failed opening.
    EXPECT_EQ(
        newMessages(),
        std::vector<QString>{QStringLiteral("Error creating stream!\r\n(Error code: %1)").arg(audio::ERROR_FILEOPEN)});
    EXPECT_EQ(dialogs.messages().back().owner, form1.get());
    for (int other = 4; other <= TForm1::slotCount; ++other) {
        EXPECT_TRUE(form1->slots[other].play->isEnabled()) << other;
    }
}

TEST_F(Form1SlotsTest, APlaylistLoadLeavesTheStoreLineTheDisplayAndThePlayButton)
{
    form1->playlist.assign({QStringList{QStringLiteral("x"), QStringLiteral("y")}, PlaylistStore::Encoding::Utf8});
    form1->slot_laden(2, writeWav(QStringLiteral("list.wav"), 2.0), TForm1::LoadFrom::Playlist);
    EXPECT_EQ(form1->slots[2].title->text(), QStringLiteral("list.wav"));
    EXPECT_EQ(form1->slots[2].totalLabel->text(), QStringLiteral("00:02"));
    EXPECT_EQ(form1->slots[2].countdownDisplay->text(), QStringLiteral("00:00"));

    form1->slots[5].play->setEnabled(true);
    form1->slot_laden(5, dir.filePath(QStringLiteral("none.wav")), TForm1::LoadFrom::Playlist);
    EXPECT_TRUE(form1->slots[5].play->isEnabled());
    EXPECT_EQ(newMessages().size(), 1u);
    EXPECT_EQ(form1->playlist.lines(), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
}

TEST_F(Form1SlotsTest, AShortStoreIsPaddedSoTheAssignmentIsKept)
{
    form1->playlist.assign({QStringList{QStringLiteral("one")}, PlaylistStore::Encoding::Windows1252});
    const QString path = writeWav(QStringLiteral("five.wav"), 1.0);

    form1->slot_laden(5, path);

    EXPECT_EQ(form1->playlist.lines(), (QStringList{"one", "...", "...", "...", path}));
    EXPECT_EQ(form1->slots[5].title->text(), QStringLiteral("five.wav"));
    EXPECT_TRUE(newMessages().empty());
}

TEST_F(Form1SlotsTest, PlayCountsDownAndFillsTheGauge)
{
    form1->slot_laden(1, writeWav(QStringLiteral("long.wav"), 75.0, 8000));
    ASSERT_EQ(form1->slots[1].total, 75);

    form1->playClick(1);
    const JingleSlot& slot = form1->slots[1];
    EXPECT_TRUE(showsPlaying(1));
    EXPECT_TRUE(marqueeScrolls(QStringLiteral("long.wav")));
    EXPECT_EQ(form1->lied, form1->strs[1]);
    EXPECT_EQ(activity(1), audio::ACTIVE_PLAYING);
    EXPECT_FLOAT_EQ(volume(form1->strs[1]), 0.7f);
    EXPECT_EQ(slot.remaining, 75);

    form1->countdownTick(1);
    EXPECT_EQ(slot.countdownDisplay->text(), QStringLiteral("01:14"));
    EXPECT_EQ(slot.gauge->percentDone(), 1);

    for (int second = 2; second <= 75; ++second) {
        form1->countdownTick(1);
    }
    EXPECT_EQ(slot.countdownDisplay->text(), QStringLiteral("00:00"));
    EXPECT_EQ(slot.gauge->percentDone(), 100);
    form1->countdownTick(1);
    EXPECT_EQ(slot.countdownDisplay->text(), QStringLiteral("00:-01"));
    EXPECT_EQ(slot.gauge->progress(), 75);
}

TEST_F(Form1SlotsTest, StopRewindsAndTheNextStartShowsZeroForTheFirstSecond)
{
    form1->slot_laden(2, writeWav(QStringLiteral("s.wav"), 10.0));
    form1->playClick(2);
    play(3.0);
    form1->countdownTick(2);
    ASSERT_GT(engine->ChannelGetPosition(form1->strs[2], audio::POS_BYTE), 0u);

    form1->stopClick(2);
    EXPECT_TRUE(showsAtRest(2));
    EXPECT_TRUE(marqueeAtRest());
    EXPECT_EQ(activity(2), audio::ACTIVE_STOPPED);
    EXPECT_EQ(engine->ChannelGetPosition(form1->strs[2], audio::POS_BYTE), 0u);
    EXPECT_EQ(form1->slots[2].totalLabel->text(), QStringLiteral("00:10"));

    form1->playClick(2);
    EXPECT_EQ(form1->slots[2].countdownDisplay->text(), QStringLiteral("00:00"));
    form1->countdownTick(2);
    EXPECT_EQ(form1->slots[2].countdownDisplay->text(), QStringLiteral("00:09"));
}

TEST_F(Form1SlotsTest, PlayOnAnEmptySlotReportsAndLeavesItStopped)
{
    form1->playClick(4);

    EXPECT_EQ(
        newMessages(),
        std::vector<QString>{QStringLiteral("Error playing stream!\r\n(Error code: %1)").arg(audio::ERROR_HANDLE)});
    EXPECT_TRUE(showsAtRest(4));
    EXPECT_TRUE(marqueeAtRest());
    EXPECT_EQ(form1->slots[4].remaining, form1->slots[4].total);
}

TEST_F(Form1SlotsTest, TheMarqueeFollowsTheLastStartAndTheLastStop)
{
    form1->slot_laden(1, writeWav(QStringLiteral("first.wav"), 10.0));
    form1->slot_laden(2, writeWav(QStringLiteral("second.wav"), 10.0));

    form1->playClick(1);
    form1->RasterLab1->scrollStep();
    const int offset = form1->RasterLab1->scrollOffset();
    form1->playClick(2);
    EXPECT_TRUE(marqueeScrolls(QStringLiteral("second.wav")));
    EXPECT_EQ(form1->RasterLab1->scrollOffset(), offset); // the running scroll is not moved back
    EXPECT_EQ(form1->lied, form1->strs[2]);

    form1->stopClick(1);
    EXPECT_TRUE(marqueeAtRest());
    EXPECT_TRUE(showsPlaying(2));
    EXPECT_EQ(activity(2), audio::ACTIVE_PLAYING);
}

TEST_F(Form1SlotsTest, TheEndOfAStreamResetsTheSlotThatOwnsIt)
{
    for (const int n : {1, 7}) {
        SCOPED_TRACE(n);
        form1->slot_laden(5, writeWav(QStringLiteral("other%1.wav").arg(n), 10.0));
        form1->slot_laden(n, writeWav(QStringLiteral("short%1.wav").arg(n), 1.0));
        form1->playClick(5);
        form1->playClick(n);
        form1->countdownTick(n);

        play(1.2);

        EXPECT_TRUE(showsAtRest(n));
        EXPECT_TRUE(marqueeAtRest());
        EXPECT_TRUE(showsPlaying(5));
        EXPECT_EQ(activity(5), audio::ACTIVE_PLAYING);
        form1->stopClick(5);
    }
}

TEST_F(Form1SlotsTest, AnEndedJinglePlaysAgainFromItsBeginning)
{
    form1->slot_laden(3, writeWav(QStringLiteral("again.wav"), 1.0));
    form1->playClick(3);
    play(1.5);
    ASSERT_TRUE(showsAtRest(3));

    form1->playClick(3);
    EXPECT_EQ(activity(3), audio::ACTIVE_PLAYING);
    play(0.5);
    EXPECT_EQ(activity(3), audio::ACTIVE_PLAYING);
    EXPECT_TRUE(showsPlaying(3));
    play(0.7);
    EXPECT_TRUE(showsAtRest(3));
}

TEST_F(Form1SlotsTest, AnEndThatNoLongerBelongsToASlotChangesNothing)
{
    form1->slot_laden(1, writeWav(QStringLiteral("long.wav"), 10.0));
    form1->playClick(1);
    const audio::Handle stale = form1->strs[1] + 1000;

    EndFileProc1(0, stale, 0, form1.get());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(showsPlaying(1));
    EXPECT_TRUE(marqueeScrolls(QStringLiteral("long.wav")));

    // A late end of a stream that was stopped and started again meanwhile.
    EndFileProc1(0, form1->strs[1], 0, form1.get());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(showsPlaying(1));
}

TEST_F(Form1SlotsTest, ReloadingAPlayingSlotStopsAndFreesTheOldStream)
{
    form1->slot_laden(6, writeWav(QStringLiteral("old.wav"), 10.0));
    form1->playClick(6);
    const audio::Handle old = form1->strs[6];

    form1->slot_laden(6, writeWav(QStringLiteral("new.wav"), 4.0));

    EXPECT_NE(form1->strs[6], old);
    EXPECT_EQ(engine->ChannelIsActive(old), audio::ACTIVE_STOPPED);
    EXPECT_FALSE(engine->ChannelStop(old));
    EXPECT_EQ(engine->ErrorGetCode(), audio::ERROR_HANDLE);
    EXPECT_TRUE(showsAtRest(6, QStringLiteral("00:04")));
    EXPECT_TRUE(marqueeAtRest());

    // A failed load frees the old stream as well.
    const audio::Handle second = form1->strs[6];
    form1->playClick(6);
    form1->slot_laden(6, dir.filePath(QStringLiteral("gone.wav")));
    EXPECT_EQ(engine->ChannelIsActive(second), audio::ACTIVE_STOPPED);
    EXPECT_FALSE(engine->ChannelStop(second));
    EXPECT_TRUE(showsAtRest(6));
}

TEST_F(Form1SlotsTest, FadeSlidesAndStopsTheSlotOneTickAfterTheFirstPress)
{
    form1->slot_laden(1, writeWav(QStringLiteral("fade.wav"), 10.0));
    form1->playClick(1);
    QTimer* fadeTimer = form1->slots[1].fadeTimer;

    form1->fadeClick(1);
    EXPECT_TRUE(fadeTimer->isActive());
    play(0.75);
    EXPECT_LT(volume(form1->strs[1]), 0.7f * 0.6f);
    EXPECT_GT(volume(form1->strs[1]), 0.0f);
    form1->fadeClick(1);
    EXPECT_TRUE(fadeTimer->isActive());

    form1->fadeTick(1);
    EXPECT_FALSE(fadeTimer->isActive());
    EXPECT_TRUE(showsAtRest(1));
    EXPECT_TRUE(marqueeAtRest());
    EXPECT_EQ(activity(1), audio::ACTIVE_STOPPED);

    // Started again after the fade: from the beginning, at 0.7.
    form1->playClick(1);
    EXPECT_FLOAT_EQ(volume(form1->strs[1]), 0.7f);
    play(0.1);
    EXPECT_LT(engine->ChannelGetPosition(form1->strs[1], audio::POS_BYTE), 2u * rate / 5);
}

TEST_F(Form1SlotsTest, FadeOnAnIdleSlotPutsTheMarqueeToRestWhileAnotherPlaysOn)
{
    form1->slot_laden(8, writeWav(QStringLiteral("eight.wav"), 10.0));
    form1->playClick(8);

    form1->fadeClick(2);
    form1->fadeTick(2);

    EXPECT_TRUE(marqueeAtRest());
    EXPECT_TRUE(showsPlaying(8));
    EXPECT_EQ(activity(8), audio::ACTIVE_PLAYING);
    EXPECT_FLOAT_EQ(volume(form1->strs[8]), 0.7f);
}

TEST_F(Form1SlotsTest, TheVolumeSwitchSetsSlotsOneToSevenOnly)
{
    for (const int n : {1, 7, 8, 9}) {
        form1->slot_laden(n, writeWav(QStringLiteral("v%1.wav").arg(n), 5.0));
    }
    form1->playClick(1);
    form1->playClick(8);

    form1->Panel1Click();
    EXPECT_EQ(form1->Panel1->color(), clRed);
    EXPECT_EQ(form1->Panel1->text(), QStringLiteral("Lautstärke 50 %"));
    EXPECT_FLOAT_EQ(volume(form1->strs[1]), 0.4f);
    EXPECT_FLOAT_EQ(volume(form1->strs[7]), 0.4f); // not playing: set all the same
    EXPECT_FLOAT_EQ(volume(form1->strs[8]), 0.7f);
    EXPECT_FLOAT_EQ(volume(form1->strs[9]), 1.0f);

    // A start while the switch is red plays at 0.7.
    form1->playClick(7);
    EXPECT_FLOAT_EQ(volume(form1->strs[7]), 0.7f);

    form1->Panel1Click();
    EXPECT_EQ(form1->Panel1->color(), clMoneyGreen);
    EXPECT_EQ(form1->Panel1->text(), QStringLiteral("Lautstärke 100 %"));
    EXPECT_FLOAT_EQ(volume(form1->strs[1]), 0.7f);
    EXPECT_TRUE(newMessages().empty());
}

TEST_F(Form1SlotsTest, TheVolumeSwitchSinksWhileHeldAndSwitchesOnACompleteClick)
{
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));
    SwitchPanel* panel = form1->Panel1;

    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(panel->singleLineBorder());
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(panel->singleLineBorder());
    EXPECT_EQ(panel->color(), clRed);

    // Released outside the panel: no switch.
    QTest::mousePress(panel, Qt::RightButton, {}, QPoint(20, 20));
    QTest::mouseRelease(panel, Qt::RightButton, {}, QPoint(400, 20));
    EXPECT_TRUE(panel->singleLineBorder());
    EXPECT_EQ(panel->color(), clRed);
}

TEST_F(Form1SlotsTest, ButtonsAndTimersReachTheirSlot)
{
    form1->slot_laden(9, writeWav(QStringLiteral("nine.wav"), 5.0));
    form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));

    QTest::mouseClick(form1->findChild<QPushButton*>(QStringLiteral("BitBtn29")), Qt::LeftButton);
    EXPECT_TRUE(showsPlaying(9));
    QMetaObject::invokeMethod(form1->findChild<QTimer*>(QStringLiteral("Timer10")), "timeout");
    EXPECT_EQ(form1->slots[9].countdownDisplay->text(), QStringLiteral("00:04"));
    QTest::mouseClick(form1->findChild<QPushButton*>(QStringLiteral("BitBtn30")), Qt::LeftButton);
    EXPECT_TRUE(form1->findChild<QTimer*>(QStringLiteral("Timer20"))->isActive());
    QTest::mouseClick(form1->findChild<QPushButton*>(QStringLiteral("BitBtn28")), Qt::LeftButton);
    EXPECT_TRUE(showsAtRest(9));
}

TEST_F(Form1SlotsTest, TheHornSoundsWhileTheBellIsHeld)
{
    form1->show();
    form1->BitBtn23->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form1.get()));

    QTest::mousePress(form1->BitBtn23, Qt::LeftButton, {}, QPoint(100, 30));
    const audio::Handle horn = form1->horn.SineStream;
    ASSERT_NE(horn, 0u);
    EXPECT_EQ(engine->ChannelIsActive(horn), audio::ACTIVE_PLAYING);
    QTest::mouseMove(form1->BitBtn23, QPoint(-200, -100));
    EXPECT_EQ(engine->ChannelIsActive(horn), audio::ACTIVE_PLAYING);
    QTest::mouseRelease(form1->BitBtn23, Qt::LeftButton, {}, QPoint(-200, -100));
    EXPECT_EQ(engine->ChannelIsActive(horn), audio::ACTIVE_STOPPED);
    EXPECT_TRUE(newMessages().empty());
    EXPECT_EQ(form1->horn.Frequency.load(), 500.0);
    EXPECT_EQ(form1->horn.Amplitude.load(), 32000.0);
}

TEST_F(Form1SlotsTest, ErrorShowsTheCodeOfTheLastEngineCall)
{
    form1->slot_laden(1, writeWav(QStringLiteral("ok.wav"), 1.0));
    form1->Error(QStringLiteral("Kann Wiedergabe nicht starten."));
    EXPECT_EQ(newMessages(), std::vector<QString>{QStringLiteral("Kann Wiedergabe nicht starten.\r\n(Error code: 0)")});
}

// The output device goes away and comes back, as the engine's dispatcher reports it.
class Form1OutputLossTest : public Form1SlotsTest
{
protected:
    void SetUp() override
    {
        auto faultyEngine = std::make_unique<FaultyEngine>();
        faulty = faultyEngine.get();
        engine = std::move(faultyEngine);
        Form1SlotsTest::SetUp();
    }

    void setOutputWorking(bool working)
    {
        faulty->setOutputWorking(working);
        QCoreApplication::sendPostedEvents();
    }

    FaultyEngine* faulty = nullptr;
};

TEST_F(Form1OutputLossTest, ALossIsReportedOnceAndThePlayingSlotsGoBackToReady)
{
    for (int n : {1, 2, 3}) {
        form1->slot_laden(n, writeWav(QStringLiteral("%1.wav").arg(n), 10.0));
    }
    form1->playClick(1);
    form1->playClick(2);
    play(1.0);

    setOutputWorking(false);
    EXPECT_EQ(
        newMessages(),
        std::vector<QString>{outputLostText + QStringLiteral("\r\n(Error code: %1)").arg(audio::ERROR_DEVICE_LOST)});
    for (int n : {1, 2}) {
        EXPECT_TRUE(showsAtRest(n)) << n;
        EXPECT_EQ(activity(n), audio::ACTIVE_STOPPED) << n;
        EXPECT_EQ(engine->ChannelGetPosition(form1->strs[n], audio::POS_BYTE), 0u) << n;
    }
    EXPECT_TRUE(showsAtRest(3, QStringLiteral("00:10"))) << "a slot at rest stays as it was";
    EXPECT_TRUE(marqueeAtRest());
}

TEST_F(Form1OutputLossTest, PressesFailWhileTheOutputIsGoneAndSoundOnceItIsBack)
{
    form1->slot_laden(1, writeWav(QStringLiteral("1.wav"), 10.0));
    setOutputWorking(false);
    const std::size_t reported = newMessages().size();

    form1->playClick(1);
    const std::vector<QString> messages = newMessages();
    EXPECT_EQ(std::vector<QString>(messages.begin() + std::ptrdiff_t(reported), messages.end()),
              std::vector<QString>{
                  QStringLiteral("Error playing stream!\r\n(Error code: %1)").arg(audio::ERROR_DEVICE_LOST)});
    EXPECT_TRUE(showsAtRest(1));

    setOutputWorking(true);
    EXPECT_EQ(newMessages().size(), messages.size()) << "the output's return needs no word";
    form1->playClick(1);
    EXPECT_TRUE(showsPlaying(1));
    EXPECT_EQ(activity(1), audio::ACTIVE_PLAYING);
}

} // namespace
