// Mappings as the settings file writes them, the messages controllers send, the [midi] settings with every kind of
// bad value, and the lit pads' messages of each profile.
#include "midi/midimapping.h"
#include "midi/midisettings.h"
#include "midi/padlights.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Type = MidiBinding::Type;

// Each text is parsed alone, and each accepted binding is also written out and parsed again, so
// that reader and writer agree on the format. Rejection is nullopt, never a value forced into
// range.
TEST(MidiMapping, BindingsAreReadAsTheSettingsWriteThem)
{
    struct Case
    {
        const char* text;
        std::optional<MidiBinding> binding;
    };
    // Channels run from 1 to 16 and numbers from 0 to 127, with both ends among the cases. Blanks
    // around the text are allowed, while signs, capitals, missing parts and extra parts are not.
    const Case cases[] = {
        {"note:1:36", MidiBinding{Type::Note, 1, 36}},
        {"cc:16:127", MidiBinding{Type::ControlChange, 16, 127}},
        {" note:10:0 ", MidiBinding{Type::Note, 10, 0}},
        {"note:0:36", std::nullopt}, // channels count from 1
        {"note:17:36", std::nullopt},
        {"note:1:128", std::nullopt},
        {"note:1:-1", std::nullopt},
        {"note:1:+5", std::nullopt},
        {"note:1", std::nullopt},
        {"note:1:2:3", std::nullopt},
        {"pc:1:5", std::nullopt},
        {"NOTE:1:36", std::nullopt},
        {"note:a:36", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseBinding(QString::fromLatin1(c.text)), c.binding) << c.text;
        if (c.binding) {
            // Compares bindings and not texts, because " note:10:0 " is accepted but need not be
            // written back with its blanks.
            EXPECT_EQ(parseBinding(bindingText(*c.binding)), c.binding) << c.text;
        }
    }
}

TEST(MidiMapping, MessagesPressAndReleaseAndTheRestIsNothing)
{
    struct Case
    {
        std::vector<unsigned char> bytes;
        std::optional<MidiInput> input;
    };
    // The low half of the status byte is the channel counted from 0, so 0x9F is a Note On for
    // channel 16 and 0x83 a Note Off for channel 4. A control change has no release message of its
    // own: its value decides, 64 pressing and 63 not.
    const Case cases[] = {
        {{0x90, 36, 100}, MidiInput{{Type::Note, 1, 36}, true, 100}},
        {{0x9F, 36, 1}, MidiInput{{Type::Note, 16, 36}, true, 1}}, // velocity does not matter
        {{0x90, 36, 0}, MidiInput{{Type::Note, 1, 36}, false, 0}}, // Note On with velocity 0 is a Note Off
        {{0x83, 40, 64}, MidiInput{{Type::Note, 4, 40}, false, 64}},
        {{0xB1, 64, 64}, MidiInput{{Type::ControlChange, 2, 64}, true, 64}},
        {{0xB1, 64, 63}, MidiInput{{Type::ControlChange, 2, 64}, false, 63}},
        {{0xB1, 64, 127}, MidiInput{{Type::ControlChange, 2, 64}, true, 127}},
        {{0xF8}, std::nullopt}, // clock
        {{0xFE}, std::nullopt}, // active sensing
        {{0xF0, 0x7E, 0x7F, 0xF7}, std::nullopt}, // SysEx
        {{0xC0, 5}, std::nullopt}, // program change
        {{0xE0, 0, 64}, std::nullopt}, // pitch bend
        {{0x90, 36}, std::nullopt}, // cut short
    };
    for (const Case& c : cases) {
        // Each case has at least one byte, so the first can name it on failure; the cast prints it
        // as a number and not as a character.
        EXPECT_EQ(readMidiMessage(c.bytes.data(), c.bytes.size()), c.input) << int(c.bytes[0]);
    }
}

// A switch or fader sending CC presses at 64 and lets go only below 56: a fader at rest that wobbles around the
// middle presses once, not at every step across it.
TEST(MidiMapping, AControlChangeSwitchPressesAt64AndLetsGoOnlyBelow56)
{
    struct Case
    {
        const char* name;
        std::vector<int> values;
        int presses;
        bool heldAtEnd;
    };
    // The two cases around the release pin the boundary: 56 still holds, so 64, 56, 64 is one
    // press, while 55 lets go, so 64, 55, 64 is two.
    const Case cases[] = {
        {"a fader at rest wobbling around the middle", {63, 64, 63, 65, 62, 64, 63, 64, 61, 64, 60, 65}, 1, true},
        {"just above the release", {64, 56, 64, 57, 66}, 1, true},
        {"below the release and back", {64, 55, 64, 40, 127}, 3, true},
        {"a foot switch", {127, 0, 127, 0}, 2, false},
        {"never over the middle", {10, 63, 30, 63}, 0, false},
        {"up once, down at once", {100, 0}, 1, false},
    };
    for (const Case& c : cases) {
        bool held = false;
        int presses = 0;
        for (const int value : c.values) {
            // The new state depends on the value and on the state before, so it is fed back on
            // each turn. Only the change from released to held counts: 64, 55, 64, 40, 127 gives
            // held, released, held, released, held, which makes three presses.
            const bool now = switchHeld(held, value);
            presses += now && !held ? 1 : 0;
            held = now;
        }
        EXPECT_EQ(presses, c.presses) << c.name;
        EXPECT_EQ(held, c.heldAtEnd) << c.name;
    }
}

// What a port delivers, split into channel messages as the MIDI standard reads bytes: a SysEx that lacks its F7 (a
// controller pulled out in the middle of one, a broken cable) ends at the next status byte that is not a real-time
// one, so the presses after it count; real-time bytes anywhere are dropped and end nothing.
TEST(MidiMapping, TheStreamReaderEndsAnUnterminatedSysExAtTheNextStatusByte)
{
    using Bytes = std::vector<unsigned char>;
    struct Case
    {
        const char* name;
        std::vector<Bytes> deliveries;
        std::vector<Bytes> messages;
    };
    // Deliveries are what the port hands over, messages what must come out, and the two need not
    // line up. In the running status case 37, 0 takes over the 0x90 before it, and so does 38, 5
    // although it arrives in the next delivery. After system common bytes or a stray F7 there is
    // no status to take over, so the data bytes that follow are dropped until a channel status
    // comes.
    const Case cases[] = {
        {"whole messages",
         {{0x90, 36, 100}, {0xB0, 64, 127}, {0xC0, 5}},
         {{0x90, 36, 100}, {0xB0, 64, 127}, {0xC0, 5}}},
        {"a SysEx cut short, then a note", {{0xF0, 0x7E, 0x7F, 0x06}, {0x90, 36, 100}}, {{0x90, 36, 100}}},
        {"cut short and the note in one delivery", {{0xF0, 0x47, 0x7F, 0x90, 36, 100}}, {{0x90, 36, 100}}},
        {"cut short, then every later press counts",
         {{0xF0, 0x00}, {0x90, 36, 100}, {0x80, 36, 0}, {0x90, 37, 90}},
         {{0x90, 36, 100}, {0x80, 36, 0}, {0x90, 37, 90}}},
        {"a SysEx in pieces ends at its F7", {{0xF0, 0x7E}, {0x7F, 0x06}, {0x01, 0xF7}, {0x90, 1, 2}}, {{0x90, 1, 2}}},
        {"clock inside a SysEx ends nothing", {{0xF0, 0x01, 0xF8, 0x02, 0x03}, {0xF7, 0x90, 1, 2}}, {{0x90, 1, 2}}},
        {"clock inside a note", {{0x90, 0xF8, 36, 0xFE, 100}}, {{0x90, 36, 100}}},
        {"running status", {{0x90, 36, 100, 37, 0}, {38, 5}}, {{0x90, 36, 100}, {0x90, 37, 0}, {0x90, 38, 5}}},
        {"a note split over two deliveries", {{0x90, 36}, {100}}, {{0x90, 36, 100}}},
        {"system common data is no note", {{0xF2, 36, 100}, {0xF3, 5}, {0x90, 1, 1}}, {{0x90, 1, 1}}},
        {"data without any status", {{36, 100}, {0x90, 1, 1}}, {{0x90, 1, 1}}},
        {"a stray end", {{0xF7, 36, 100}, {0xB0, 1, 64}}, {{0xB0, 1, 64}}},
    };
    for (const Case& c : cases) {
        // A fresh reader for each case, but one reader for all its deliveries, because a half-read
        // note or SysEx has to survive from one call to the next.
        MidiStreamReader reader;
        std::vector<Bytes> messages;
        for (const Bytes& delivery : c.deliveries) {
            reader.read(delivery.data(), delivery.size(), [&messages](const unsigned char* bytes, std::size_t size) {
                // The bytes are copied at once, so the comparison does not depend on how long the
                // reader keeps them.
                messages.emplace_back(bytes, bytes + size);
            });
        }
        EXPECT_EQ(messages, c.messages) << c.name;
    }
}

// The order is also the index into the mappings: play1 to play9 are 0 to 8, fade1 to fade9 are 9
// to 17, then fadeall 18, stopall 19, horn 20, volume 21, the eight pages 22 to 29, pagenext 30
// and pageprev 31. Tests here use these indices directly, so an action put in between shifts them.
TEST(MidiMapping, EveryActionHasItsOwnKeyInTheFilesOrder)
{
    QStringList keys;
    for (std::size_t i = 0; i < midiActionCount; ++i) {
        keys << actionKey(midiAction(i));
    }
    EXPECT_EQ(keys.join(u' '),
              QStringLiteral("play1 play2 play3 play4 play5 play6 play7 play8 play9 fade1 fade2 fade3 fade4 fade5 "
                             "fade6 fade7 fade8 fade9 fadeall stopall horn volume page1 page2 page3 page4 page5 "
                             "page6 page7 page8 pagenext pageprev"));
}

// Gives each test a settings file in a temporary directory of its own, which goes when the fixture
// does. Complaints are checked through standard error, which is captured only while the file is
// being read.
class MidiSettingsFile : public ::testing::Test
{
protected:
    // Writes `text` as the settings file and reads it, with what went to standard error.
    MidiSettings read(const QByteArray& text)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closed before the reader opens the file by its path, since the text may still sit in
        // this object's buffer until then.
        file.close();
        ::testing::internal::CaptureStderr();
        MidiSettings settings = readMidiSettings(path);
        err = QString::fromStdString(::testing::internal::GetCapturedStderr());
        return settings;
    }

    // Stays declared before the path, whose initializer asks this directory for the file name;
    // members are initialized in the order of their declaration.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("klangor.conf"));
    QString err;
};

// Every value here is acceptable, so nothing may be printed. That includes the empty stopall,
// which means no mapping and is no mistake. The input list is split at its comma, and the blank
// after it does not become part of the name.
TEST_F(MidiSettingsFile, GoodValuesAreTaken)
{
    const MidiSettings settings
        = read("[midi]\nbackend=jack\ninput=APC mini, nanoPAD\noutput=APC mini\nprofile=apcminimk2\nready=5\n"
               "playing=90\nplay1=note:1:36\nfade9=cc:2:64\nhorn=note:10:40\nvolume=cc:16:0\nstopall=\n");
    EXPECT_EQ(err, QString());
    EXPECT_EQ(settings.backend, MidiSettings::Backend::Jack);
    EXPECT_EQ(settings.inputs, (QStringList{"APC mini", "nanoPAD"}));
    EXPECT_EQ(settings.outputs, QStringList{"APC mini"});
    EXPECT_EQ(settings.profile, "apcminimk2");
    EXPECT_EQ(settings.readyVelocity, 5);
    EXPECT_EQ(settings.playingVelocity, 90);
    MidiMappings expected;
    // The indices follow the order of the action keys: 0 is play1, 17 fade9, 20 horn and 21
    // volume. Comparing the whole set also shows that no other action got a mapping, stopall at 19
    // among them.
    expected[0] = MidiBinding{Type::Note, 1, 36};
    expected[17] = MidiBinding{Type::ControlChange, 2, 64};
    expected[20] = MidiBinding{Type::Note, 10, 40};
    expected[21] = MidiBinding{Type::ControlChange, 16, 0};
    EXPECT_EQ(settings.mappings, expected);
}

TEST_F(MidiSettingsFile, AnEmptyFileGivesTheDefaults)
{
    EXPECT_EQ(read(""), MidiSettings());
    EXPECT_EQ(err, QString());
}

// One bad line at a time, so that a complaint can only come from it. The settings must then equal
// the defaults as a whole: the bad value is neither taken nor clamped, and it disturbs no other
// setting.
TEST_F(MidiSettingsFile, EachBadValueIsIgnoredWithOneLineNamingFileKeyAndValue)
{
    struct Case
    {
        const char* line;
        const char* key;
        const char* shown;
    };
    // Number, word, channel and format mistakes each have a case. The last value holds a comma,
    // which separates names in the input list; the message must still show the value in one piece.
    const Case cases[] = {
        {"backend=pulse", "backend", "pulse"},
        {"profile=launchpad", "profile", "launchpad"},
        {"ready=128", "ready", "128"},
        {"playing=loud", "playing", "loud"},
        {"play1=note:17:36", "play1", "note:17:36"},
        {"fade3=cc:1", "fade3", "cc:1"},
        {"horn=key:1:2", "horn", "key:1:2"},
        {"volume=note:1:200", "volume", "note:1:200"},
        {"fadeall=note:1:2,3", "fadeall", "note:1:2,3"},
    };
    for (const Case& c : cases) {
        const MidiSettings settings = read(QByteArray("[midi]\n") + c.line + '\n');
        EXPECT_EQ(settings, MidiSettings()) << c.line;
        EXPECT_EQ(err.count(u'\n'), 1) << c.line;
        // For ready=128 the line has to begin with the file's path and then : [midi] ready =
        // "128". What follows the closing quote is left open.
        EXPECT_TRUE(
            err.startsWith(path + QStringLiteral(": [midi] ") + c.key + QStringLiteral(" = \"") + c.shown + u'"'))
            << qPrintable(err);
    }
}

// The first in the order of the actions wins, and the complaint names the one that lost its pad.
// Without this rule a single press would belong to two actions.
TEST_F(MidiSettingsFile, APadMappedTwiceKeepsItsFirstAction)
{
    const MidiSettings settings = read("[midi]\nplay1=note:1:36\nplay2=note:1:36\n");
    EXPECT_EQ(settings.mappings[0], (MidiBinding{Type::Note, 1, 36}));
    EXPECT_EQ(settings.mappings[1], std::nullopt);
    EXPECT_TRUE(err.contains(QStringLiteral("play2"))) << qPrintable(err);
}

TEST_F(MidiSettingsFile, LearntMappingsAreWrittenBesideTheRest)
{
    // Called for the file it writes; the settings it returns are not needed. The foreign section
    // and the input line are there to show that later writes leave them alone.
    read("[loudness]\nmatch=true\n[midi]\ninput=pad\nplay2=note:1:37\n");
    writeMidiMapping(path, midiAction(0), MidiBinding{Type::ControlChange, 3, 20});
    // No binding takes the key out of the file, as the check for play2 in the text below shows, so
    // an unmapped action leaves no empty line behind.
    writeMidiMapping(path, midiAction(1), std::nullopt);
    const MidiSettings settings = readMidiSettings(path);
    EXPECT_EQ(settings.mappings[0], (MidiBinding{Type::ControlChange, 3, 20}));
    EXPECT_EQ(settings.mappings[1], std::nullopt);
    EXPECT_EQ(settings.inputs, QStringList{"pad"});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw text is checked besides the parsed settings, because the MIDI reader would not show
    // whether the loudness section survived.
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("play1=cc:3:20")) << text.constData();
    EXPECT_FALSE(text.contains("play2")) << text.constData();
    EXPECT_TRUE(text.contains("match=true")) << text.constData();
}

TEST(PadLights, EachProfileShowsEachState)
{
    // On channel 2 on purpose: a profile that answers on the pad's own channel sends 0x91, so a
    // profile with fixed channels can be told from it. The track and scene bindings are the first
    // and last notes of their ranges.
    const MidiBinding note{Type::Note, 2, 36};
    const MidiBinding cc{Type::ControlChange, 1, 20};
    const MidiBinding track1{Type::Note, 1, 100};
    const MidiBinding track8{Type::Note, 1, 107};
    const MidiBinding scene1{Type::Note, 1, 112};
    const MidiBinding scene8{Type::Note, 1, 119};
    using Messages = MidiMessages;
    struct Case
    {
        const char* profile;
        MidiBinding binding;
        PadState state;
        bool blinkOn;
        Messages messages;
    };
    // The generic profile sends the velocities from the settings and blinks by sending 0 whenever
    // blinkOn is false. The others send values of their own, 21 for ready and 5 for playing, and
    // their blinking cases do not turn to 0 when blinkOn is false. The last case needs two
    // messages, and the comparison fixes their order: first 0 on channel 1, then the colour on
    // channel 2.
    const Case cases[] = {
        {"generic", note, PadState::Empty, true, {{0x91, 36, 0}}},
        {"generic", note, PadState::Ready, true, {{0x91, 36, 10}}},
        {"generic", note, PadState::Playing, true, {{0x91, 36, 120}}},
        {"generic", note, PadState::Ending, true, {{0x91, 36, 120}}},
        {"generic", note, PadState::Ending, false, {{0x91, 36, 0}}},
        {"generic", cc, PadState::Playing, true, {{0xB0, 20, 120}}},
        {"apcminimk2", note, PadState::Empty, true, {{0x96, 36, 0}}},
        {"apcminimk2", note, PadState::Ready, true, {{0x96, 36, 21}}},
        {"apcminimk2", note, PadState::Playing, true, {{0x96, 36, 5}}},
        {"apcminimk2", note, PadState::Ending, false, {{0x9E, 36, 5}}},
        // The mk2's track buttons (notes 100–107) and scene buttons (112–119) have one colour, on channel 1:
        // 0 off, 1 on, 2 blinking.
        {"apcminimk2", track1, PadState::Empty, true, {{0x90, 100, 0}}},
        {"apcminimk2", track1, PadState::Ready, true, {{0x90, 100, 0}}},
        {"apcminimk2", track1, PadState::Playing, true, {{0x90, 100, 1}}},
        {"apcminimk2", track1, PadState::Ending, true, {{0x90, 100, 2}}},
        {"apcminimk2", track8, PadState::Playing, true, {{0x90, 107, 1}}},
        {"apcminimk2", scene1, PadState::Playing, true, {{0x90, 112, 1}}},
        {"apcminimk2", scene8, PadState::Ending, false, {{0x90, 119, 2}}},
        // Beside them, the grid's pads and what the mk2 does not have stay in colour.
        {"apcminimk2", MidiBinding{Type::Note, 1, 63}, PadState::Playing, true, {{0x96, 63, 5}}},
        {"apcminimk2", MidiBinding{Type::Note, 1, 108}, PadState::Playing, true, {{0x96, 108, 5}}},
        {"apcminimk2", MidiBinding{Type::Note, 1, 111}, PadState::Ready, true, {{0x96, 111, 21}}},
        {"apcminimk2", MidiBinding{Type::ControlChange, 1, 100}, PadState::Playing, true, {{0xB6, 100, 5}}},
        {"launchpadminimk3", note, PadState::Ready, true, {{0x90, 36, 21}}},
        {"launchpadminimk3", note, PadState::Playing, true, {{0x90, 36, 5}}},
        {"launchpadminimk3", note, PadState::Ending, true, {{0x90, 36, 0}, {0x91, 36, 5}}},
    };
    for (const Case& c : cases) {
        // 10 and 120 are the ready and playing velocities. They differ from the fixed values in
        // the table, so a profile that wrongly took them from the settings would fail.
        const PadProfile profile{QString::fromLatin1(c.profile), 10, 120};
        EXPECT_EQ(padMessages(profile, c.binding, c.state, c.blinkOn), c.messages)
            << c.profile << ' ' << int(c.state) << ' ' << c.blinkOn;
    }
}

TEST(PadLights, OnlyTheLaunchpadIsGreetedAndOnlyGenericPadsAreBlinkedByTheProgram)
{
    EXPECT_EQ(profileGreeting({QStringLiteral("generic")}), MidiMessages());
    EXPECT_EQ(profileGreeting({QStringLiteral("launchpadminimk3")}),
              (MidiMessages{{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0D, 0x0E, 0x01, 0xF7}}));
    // Where the program blinks, it has to send the pad again at each change of phase. The other
    // profile tested here gets one message for the ending state, the same for its buttons whether
    // blinkOn is true or false.
    EXPECT_TRUE(blinksByProgram({QStringLiteral("generic")}));
    EXPECT_FALSE(blinksByProgram({QStringLiteral("apcminimk2")}));
}

} // namespace
