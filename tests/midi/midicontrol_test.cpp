// MIDI control on a private JACK server with a pad controller of our own: mapped pads fire the console's actions,
// the pads are lit with the slots' states, a controller that comes, goes and comes back is connected and lit again,
// mappings are learnt, and no server at all leaves the program running until one appears.
#include "console/consolefixture.h"
#include "midi/jacktestpad.h"
#include "midi/midicontrol.h"
#include "midi/midiwindow.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using Messages = std::vector<std::vector<unsigned char>>;

JackServer* server = nullptr;

void writeSettings(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A Control Change on channel 1, as the backend hands it to the console's thread.
QByteArray controlChange(int number, int value)
{
    return QByteArray(1, char(0xB0)) + char(number) + char(value);
}

// One server for the whole run where CTest started it, else one for this process.
class JackEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(JackServer::sharedVariable)) {
            server = new JackServer;
        } else {
            JackServer::useShared();
        }
    }
    void TearDown() override { delete server; }
};
[[maybe_unused]] const auto* environment = ::testing::AddGlobalTestEnvironment(new JackEnvironment);

class Midi : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(!server || server->running());
        writeSettings(settingsPath,
                      "[midi]\nbackend=jack\ninput=Testpad\noutput=Testpad\nplay1=note:1:36\nplay2=cc:1:64\n"
                      "fade1=note:1:44\nhorn=note:1:40\nvolume=note:2:1\nstopall=note:1:47\npage2=note:3:2\n"
                      "page3=note:3:3\npagenext=note:3:10\npageprev=note:3:11\n");
        console.slot_laden(1, writeWav(QStringLiteral("one.wav"), 30.0, 8000));
        console.slot_laden(2, writeWav(QStringLiteral("two.wav"), 30.0, 8000));
        pad = std::make_unique<TestPad>("Testpad");
        ASSERT_TRUE(pad->ok());
        midi = std::make_unique<MidiControl>(console, settingsPath);
        midi->start();
        ASSERT_TRUE(midi->active()) << qPrintable(midi->note());
        ASSERT_TRUE(waitUntil([this] { return connections() == 2; })) << qPrintable(midi->log().join(u'\n'));
    }

    int connections() const
    {
        int count = 0;
        for (const MidiControl::Controller& controller : midi->controllers()) {
            count += controller.connected && controller.name.startsWith(QStringLiteral("Testpad:")) ? 1 : 0;
        }
        return count;
    }

    // Sends `message`, then a marker the program answers by a change the test sees: once that arrived, so did
    // everything before it.
    void sendAndSettle(const std::vector<unsigned char>& message)
    {
        pad->send(message);
        const bool quiet = console.quiet();
        pad->send({0x91, 1, 100});
        ASSERT_TRUE(waitUntil([&] { return console.quiet() != quiet; }));
    }

    void sendAndWait(const std::vector<unsigned char>& message, const std::function<bool()>& condition)
    {
        pad->send(message);
        ASSERT_TRUE(waitUntil(condition)) << int(message[0]) << ' ' << int(message[1]);
    }

    // Everything the pad received until `expected` is among it.
    Messages lightsUntil(const std::vector<unsigned char>& expected)
    {
        Messages all;
        waitUntil([&] {
            for (auto& message : pad->received()) {
                all.push_back(std::move(message));
            }
            return std::find(all.begin(), all.end(), expected) != all.end();
        });
        return all;
    }

    QString settingsPath = dir.filePath(QStringLiteral("klangor.conf"));
    std::unique_ptr<TestPad> pad;
    std::unique_ptr<MidiControl> midi;
};

TEST_F(Midi, AMappedNotePlaysItsSlotAndStopsItAsItsButtonDoes)
{
    sendAndWait({0x90, 36, 100}, [this] { return console.isPlaying(1); });
    // Within the bounce guard a second press is a bounce, as on the touch screen.
    sendAndSettle({0x90, 36, 100});
    EXPECT_TRUE(console.isPlaying(1));
    clockMs += JingleConsole::bounceGuardMs + 1;
    sendAndWait({0x90, 36, 100}, [this] { return !console.isPlaying(1); });
}

TEST_F(Midi, VelocityZeroAndNoteOffPressNothingAndVelocityDoesNotMatter)
{
    sendAndSettle({0x90, 36, 0});
    sendAndSettle({0x80, 36, 64});
    EXPECT_FALSE(console.isPlaying(1));
    sendAndWait({0x90, 36, 1}, [this] { return console.isPlaying(1); });
}

TEST_F(Midi, AControlChangeSwitchPressesOnceOverTheMiddleAndLetsGoBelow)
{
    sendAndWait({0xB0, 64, 127}, [this] { return console.isPlaying(2); });
    clockMs += JingleConsole::bounceGuardMs + 1;
    sendAndSettle({0xB0, 64, 100}); // still held: no second press
    EXPECT_TRUE(console.isPlaying(2));
    sendAndSettle({0xB0, 64, 0});
    EXPECT_TRUE(console.isPlaying(2));
    sendAndWait({0xB0, 64, 64}, [this] { return !console.isPlaying(2); });
}

// A fader left near the middle wobbles by a step or two: it presses once, not at every step across the middle,
// however far apart the steps come (here each past the bounce guard, so every press would count).
TEST_F(Midi, AFaderWobblingAroundTheMiddlePressesOnce)
{
    int presses = 0;
    bool playing = false;
    for (const int value : {64, 63, 64, 62, 65, 61, 64, 63, 64, 60, 66, 57}) {
        clockMs += JingleConsole::bounceGuardMs + 1;
        midi->received(controlChange(64, value));
        if (console.isPlaying(2) != playing) {
            playing = !playing;
            ++presses;
        }
    }
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(console.isPlaying(2));
    // Pulled down below the release and up again: the second press, which stops it.
    clockMs += JingleConsole::bounceGuardMs + 1;
    midi->received(controlChange(64, 55));
    midi->received(controlChange(64, 64));
    EXPECT_FALSE(console.isPlaying(2));
}

// A SysEx that lacks its end (the controller pulled out in the middle of it, a broken cable) ends at the next status
// byte: the pad pressed after it plays.
TEST_F(Midi, APressAfterASysExCutShortCounts)
{
    pad->send({0xF0, 0x47, 0x7F, 0x4F, 0x60});
    sendAndWait({0x90, 36, 100}, [this] { return console.isPlaying(1); });
    pad->send({0xF0, 0x00, 0x20});
    sendAndWait({0xB0, 64, 127}, [this] { return console.isPlaying(2); });
    EXPECT_EQ(midi->lastMessage(), QStringLiteral("CC 64 = 127 (Kanal 1)"));
}

TEST_F(Midi, TheHornSoundsWhileItsPadIsHeldBesideTheScreensHold)
{
    sendAndWait({0x90, 40, 100}, [this] { return console.hornSounding(); });
    console.holdHorn(JingleConsole::screenHornHolder);
    sendAndSettle({0x80, 40, 0});
    EXPECT_TRUE(console.hornSounding()); // the screen still holds it
    console.releaseHorn(JingleConsole::screenHornHolder);
    sendAndWait({0x90, 40, 100}, [this] { return console.hornSounding(); });
    sendAndWait({0x90, 40, 0}, [this] { return !console.hornSounding(); });
}

TEST_F(Midi, FadeAndStopAllReachTheConsole)
{
    sendAndWait({0x90, 36, 100}, [this] { return console.isPlaying(1); });
    sendAndWait({0x90, 44, 100}, [this] { return console.state(1) == JingleConsole::SlotState::Fading; });
    sendAndWait({0xB0, 64, 127}, [this] { return console.isPlaying(2); });
    sendAndWait({0x90, 47, 100}, [this] { return !console.isPlaying(1) && !console.isPlaying(2); });
}

TEST_F(Midi, PadsShowEachStateAndBlinkInTheLastTenSeconds)
{
    // Lit at connect: slot 1 ready (the generic profile's ready velocity, 0), the volume switch at full volume.
    lightsUntil({0x91, 1, 0});
    sendAndWait({0x90, 36, 100}, [this] { return console.isPlaying(1); });
    lightsUntil({0x90, 36, 127});
    for (int tick = 0; tick < 20; ++tick) {
        play(1.0);
        console.countdownTick(1);
    }
    ASSERT_EQ(midi->padState(0), PadState::Ending);
    midi->blinkTick();
    lightsUntil({0x90, 36, 0});
    midi->blinkTick();
    lightsUntil({0x90, 36, 127});
    console.stopClick(1);
    lightsUntil({0x90, 36, 0});
    EXPECT_EQ(midi->padState(0), PadState::Ready);
    console.releaseStream(1);
    EXPECT_EQ(midi->padState(0), PadState::Empty);
    // The volume switch's pad while quiet, the horn's while it sounds.
    console.toggleVolume();
    lightsUntil({0x91, 1, 127});
    console.holdHorn(JingleConsole::screenHornHolder);
    lightsUntil({0x90, 40, 127});
    console.releaseHorn(JingleConsole::screenHornHolder);
}

// The page pads switch the touch screen's page as F1 … F8 and Page Up / Page Down do; a page's pad is lit while its
// page is shown and dark where the show has no such page; the slot pads press the page shown.
TEST_F(Midi, PagePadsSwitchThePageAndShowWhichIsShown)
{
    ASSERT_EQ(console.addPage(QStringLiteral("Pause")), 2);
    std::size_t page3 = 0;
    while (midiAction(page3) != MidiAction{.kind = MidiAction::Kind::Page, .page = 3}) {
        ++page3;
    }
    EXPECT_EQ(midi->padState(page3), PadState::Empty);
    sendAndWait({0x92, 2, 100}, [this] { return console.shownPage() == 2; });
    lightsUntil({0x92, 2, 127});
    sendAndWait({0x92, 11, 100}, [this] { return console.shownPage() == 1; });
    lightsUntil({0x92, 2, 0});
    sendAndSettle({0x92, 11, 100}); // no page before the first
    EXPECT_EQ(console.shownPage(), 1);
    sendAndWait({0x92, 10, 100}, [this] { return console.shownPage() == 2; });
    sendAndSettle({0x92, 10, 100}); // none after the last
    sendAndSettle({0x92, 3, 100}); // a page the show does not have
    EXPECT_EQ(console.shownPage(), 2);

    console.slot_laden(1, writeWav(QStringLiteral("pause.wav"), 30.0, 8000));
    sendAndWait({0x90, 36, 100}, [this] { return console.isPlaying(2, 1); });
    EXPECT_FALSE(console.isPlaying(1, 1));
}

TEST_F(Midi, AControllerThatComesGoesAndComesBackIsConnectedAndLitAgain)
{
    lightsUntil({0x90, 36, 0});
    // Pulled out while its horn pad is held: the horn does not sound on.
    sendAndWait({0x90, 40, 100}, [this] { return console.hornSounding(); });
    pad.reset();
    ASSERT_TRUE(waitUntil([this] {
        return midi->log().join(u'\n').contains(QStringLiteral("„Testpad:out“ ist weg."))
            && midi->log().join(u'\n').contains(QStringLiteral("„Testpad:in“ ist weg."));
    })) << qPrintable(midi->log().join(u'\n'));
    EXPECT_EQ(connections(), 0);
    EXPECT_FALSE(console.hornSounding());
    console.playClick(1);
    pad = std::make_unique<TestPad>("Testpad");
    ASSERT_TRUE(waitUntil([this] { return connections() == 2; }));
    // The state at once: slot 1 plays.
    lightsUntil({0x90, 36, 127});
    sendAndWait({0xB0, 64, 127}, [this] { return console.isPlaying(2); });
}

TEST_F(Midi, LearningMapsThePadPressedNextAndMovesAPadMappedElsewhere)
{
    const std::size_t play3 = 2;
    const std::size_t play4 = 3;
    midi->learn(play3);
    sendAndWait({0x90, 50, 90}, [this] { return !midi->learning(); });
    EXPECT_EQ(midi->settings().mappings[play3], (MidiBinding{MidiBinding::Type::Note, 1, 50}));
    EXPECT_EQ(midi->learnNote(), QString());
    // The press that was learnt fired nothing.
    EXPECT_FALSE(console.isPlaying(3));
    EXPECT_EQ(readMidiSettings(settingsPath).mappings[play3], (MidiBinding{MidiBinding::Type::Note, 1, 50}));

    midi->learn(play4);
    sendAndWait({0x90, 50, 90}, [this] { return !midi->learning(); });
    EXPECT_EQ(midi->settings().mappings[play3], std::nullopt);
    EXPECT_EQ(midi->settings().mappings[play4], (MidiBinding{MidiBinding::Type::Note, 1, 50}));
    EXPECT_EQ(
        midi->learnNote(),
        QStringLiteral("Note 50, Kanal 1 gehörte zu „Slot 3 Start/Stopp“ und gehört jetzt zu „Slot 4 Start/Stopp“."));
    EXPECT_EQ(readMidiSettings(settingsPath).mappings[play3], std::nullopt);
    EXPECT_EQ(midi->lastMessage(), QStringLiteral("Note On 50 (Kanal 1, Anschlag 90)"));

    midi->clearMapping(play4);
    EXPECT_EQ(readMidiSettings(settingsPath).mappings[play4], std::nullopt);
}

TEST_F(Midi, ThePadsGoDarkWhenTheProgramEnds)
{
    console.playClick(1);
    lightsUntil({0x90, 36, 127});
    midi.reset();
    const Messages dark = lightsUntil({0x91, 1, 0});
    for (const std::vector<unsigned char>& pad : Messages{{0x90, 36, 0}, {0x90, 44, 0}, {0x90, 40, 0}, {0xB0, 64, 0}}) {
        EXPECT_NE(std::find(dark.begin(), dark.end(), pad), dark.end()) << int(pad[0]) << ' ' << int(pad[1]);
    }
}

TEST_F(Midi, AFloodOfClockAndSysExLeavesAPressAsItWas)
{
    for (int i = 0; i < 2000; ++i) {
        pad->send({0xF8});
        if (i % 100 == 0) {
            pad->send({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
            pad->send({0xFE});
        }
    }
    sendAndWait({0x90, 36, 100}, [this] { return console.isPlaying(1); });
    EXPECT_EQ(midi->lastMessage(), QStringLiteral("Note On 36 (Kanal 1, Anschlag 100)"));
}

TEST_F(Midi, TheWindowLearnsClearsAndShowsTheControllersAndTheLastMessage)
{
    MidiWindow window(*midi);
    window.show();
    // Every button a finger's target of 40 pixels at least, none touching another.
    std::vector<QRect> buttons;
    for (const MidiWindow::ActionRow& row : window.rows) {
        for (const QPushButton* button : {row.learn, row.clear}) {
            EXPECT_GE(button->height(), 40) << button->objectName().toStdString();
            EXPECT_GE(button->width(), 40) << button->objectName().toStdString();
            const QRect place = button->geometry().adjusted(-1, -1, 1, 1);
            for (const QRect& other : buttons) {
                EXPECT_FALSE(place.intersects(other)) << button->objectName().toStdString();
            }
            buttons.push_back(button->geometry());
        }
    }
    EXPECT_EQ(window.rows[0].name->text(), QStringLiteral("Slot 1 Start/Stopp"));
    EXPECT_EQ(window.rows[0].mapping->text(), QStringLiteral("Note 36, Kanal 1"));
    EXPECT_EQ(window.rows[2].mapping->text(), QStringLiteral("–"));
    EXPECT_FALSE(window.rows[2].clear->isEnabled());
    EXPECT_TRUE(window.ControllerList->text().contains(QStringLiteral("● Testpad:out (sendet)")))
        << qPrintable(window.ControllerList->text());
    EXPECT_EQ(window.StatusLabel->text(), QStringLiteral("MIDI über JACK"));

    window.rows[2].learn->click();
    EXPECT_TRUE(window.rows[2].learn->isChecked());
    EXPECT_EQ(window.rows[2].mapping->text(), QStringLiteral("Pad drücken …"));
    // A pad already mapped elsewhere moves, and the window says so.
    sendAndWait({0xB0, 64, 127}, [this] { return !midi->learning(); });
    EXPECT_FALSE(window.rows[2].learn->isChecked());
    EXPECT_EQ(window.rows[2].mapping->text(), QStringLiteral("CC 64, Kanal 1"));
    EXPECT_EQ(window.rows[1].mapping->text(), QStringLiteral("–"));
    EXPECT_TRUE(window.LearnNote->text().contains(QStringLiteral("„Slot 2 Start/Stopp“")))
        << qPrintable(window.LearnNote->text());
    EXPECT_EQ(window.LastMessage->text(), QStringLiteral("Zuletzt empfangen: CC 64 = 127 (Kanal 1)"));
    EXPECT_FALSE(console.isPlaying(2));
    EXPECT_FALSE(console.isPlaying(3));

    // A second touch on "Lernen" gives up learning.
    window.rows[4].learn->click();
    window.rows[4].learn->click();
    EXPECT_EQ(midi->learning(), std::nullopt);

    window.rows[2].clear->click();
    EXPECT_EQ(window.rows[2].mapping->text(), QStringLiteral("–"));
    EXPECT_EQ(readMidiSettings(settingsPath).mappings[2], std::nullopt);
}

TEST_F(ConsoleFixture, WithoutAServerMidiSaysSoOnceAndComesWhenTheServerDoes)
{
    const QString settingsPath = dir.filePath(QStringLiteral("klangor.conf"));
    writeSettings(settingsPath, "[midi]\nbackend=jack\n");
    qputenv("JACK_DEFAULT_SERVER", "klangor-test-none");
    MidiControl midi(console, settingsPath);
    ::testing::internal::CaptureStderr();
    midi.start();
    midi.retryTick();
    const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_FALSE(midi.active());
    EXPECT_EQ(err.count(u'\n'), 1) << qPrintable(err);
    EXPECT_TRUE(err.contains(midi.note())) << qPrintable(err);
    EXPECT_FALSE(midi.note().isEmpty());

    qputenv("JACK_DEFAULT_SERVER", JackServer::name().toLatin1());
    midi.retryTick();
    EXPECT_TRUE(midi.active());
    EXPECT_EQ(midi.note(), QString());
}

} // namespace

namespace {

TEST_F(ConsoleFixture, AServerThatGoesAwayIsNotedAndMidiComesBackWithIt)
{
    const QString settingsPath = dir.filePath(QStringLiteral("klangor.conf"));
    writeSettings(settingsPath, "[midi]\nbackend=jack\n");
    const QString name = JackServer::name() + QStringLiteral("-b");
    auto second = std::make_unique<JackServer>(name);
    ASSERT_TRUE(second->running());
    MidiControl midi(console, settingsPath);
    midi.start();
    ASSERT_TRUE(midi.active()) << qPrintable(midi.note());

    ::testing::internal::CaptureStderr();
    second.reset();
    EXPECT_TRUE(waitUntil([&midi] { return !midi.active(); }));
    const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_FALSE(midi.note().isEmpty());
    EXPECT_EQ(err.count(u'\n'), 1) << qPrintable(err);
    EXPECT_TRUE(midi.log().join(u'\n').contains(QStringLiteral("abgerissen"))) << qPrintable(midi.log().join(u'\n'));

    second = std::make_unique<JackServer>(name);
    ASSERT_TRUE(second->running());
    midi.retryTick();
    EXPECT_TRUE(midi.active()) << qPrintable(midi.note());
    second.reset();
    EXPECT_TRUE(waitUntil([&midi] { return !midi.active(); }));
    qputenv("JACK_DEFAULT_SERVER", JackServer::name().toLatin1());
}

} // namespace
