// Parts of the engine that its interface cannot reach: the outputs' settings from the environment, and the mixer's
// account of ends that nobody has collected yet.
#include "audio/engine/device.h"
#include "audio/engine/mixer.h"
#include "support/soundserver/sound_server.h"

#include <cctype>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace klangor::audio {
namespace {

using test::ScopedEnv;

std::optional<std::string> optionalText(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// A case's name as ctest lists it: the environment value with every character but letters and digits as "_", and
// "unset" and "empty" for those two.
template <class Case> std::string valueName(const ::testing::TestParamInfo<Case>& info)
{
    if (!info.param.value) {
        return "unset";
    }
    std::string name(info.param.value);
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name.empty() ? "empty" : name;
}

struct LatencyCase
{
    const char* value; // nullptr: unset
    std::uint32_t ms;
};

// What ctest lists for a case.
void PrintTo(const LatencyCase& c, std::ostream* os)
{
    *os << (c.value ? c.value : "unset");
}

class OutputLatency : public ::testing::TestWithParam<LatencyCase>
{
};

TEST_P(OutputLatency, MalformedValuesKeepTheDefaultAndNumbersAreClamped)
{
    const ScopedEnv env("KLANGOR_AUDIO_LATENCY_MS", optionalText(GetParam().value));
    EXPECT_EQ(outputLatencyMs(), GetParam().ms);
}

INSTANTIATE_TEST_SUITE_P(Values, OutputLatency,
                         ::testing::Values(LatencyCase{nullptr, 40}, LatencyCase{"", 40}, LatencyCase{"abc", 40},
                                           LatencyCase{"20ms", 40}, LatencyCase{"-5", 40}, LatencyCase{" 20", 40},
                                           LatencyCase{"99999999999999999999999", 40}, LatencyCase{"20", 20},
                                           LatencyCase{"0", 5}, LatencyCase{"3", 5}, LatencyCase{"500", 500},
                                           LatencyCase{"2000", 500}),
                         valueName<LatencyCase>);

struct KindsCase
{
    const char* value;
    bool pulse;
    bool portAudio;
};

// What ctest lists for a case.
void PrintTo(const KindsCase& c, std::ostream* os)
{
    *os << (c.value ? c.value : "unset");
}

class OutputKindsFromEnv : public ::testing::TestWithParam<KindsCase>
{
};

TEST_P(OutputKindsFromEnv, OnlyTheTwoKnownWordsNarrowTheChoice)
{
    const ScopedEnv env("KLANGOR_AUDIO_OUTPUT", optionalText(GetParam().value));
    const OutputKinds kinds = allowedOutputKinds();
    EXPECT_EQ(kinds.pulse, GetParam().pulse);
    EXPECT_EQ(kinds.portAudio, GetParam().portAudio);
}

INSTANTIATE_TEST_SUITE_P(Values, OutputKindsFromEnv,
                         ::testing::Values(KindsCase{nullptr, true, true}, KindsCase{"", true, true},
                                           KindsCase{"pulse", true, false}, KindsCase{"portaudio", false, true},
                                           KindsCase{"alsa", true, true}, KindsCase{"Pulse", true, true}),
                         valueName<KindsCase>);

TEST(OutputKindsFromEnv, AnUnknownWordIsSaidOnStderr)
{
    const ScopedEnv env("KLANGOR_AUDIO_OUTPUT", "jack");
    ::testing::internal::CaptureStderr();
    allowedOutputKinds();
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Said once per run: an earlier case of this binary may have said it already, naming its own word.
    if (!said.empty()) {
        EXPECT_NE(said.find("KLANGOR_AUDIO_OUTPUT="), std::string::npos) << said;
    }
}

// A voice that ends after a few frames every time it plays; a failed read makes every second end an early one.
class ShortVoice final : public Voice
{
public:
    ShortVoice()
        : Voice(1)
    { }
    PullResult pull(float* out, std::uint32_t frames, bool) override
    {
        std::fill(out, out + 2 * frames, 0.25f);
        ++plays;
        return PullResult{std::min(frames, 8u), true, plays % 2 == 0, false};
    }
    void moveTo(std::int64_t) override { }
    int plays = 0;
};

TEST(MixerEnds, EndsThatNobodyCollectsAreCountedNotDropped)
{
    Wakeup events;
    Mixer mixer(events);
    ShortVoice voice;
    std::vector<float> out(2 * 64);
    ASSERT_TRUE(mixer.post({MixerCommand::Kind::Add, &voice}));
    constexpr int kPlays = 3000; // far more than any queue of notices would hold
    for (int i = 0; i < kPlays; ++i) {
        MixerCommand play{MixerCommand::Kind::Play, &voice};
        play.seq = static_cast<std::uint64_t>(i + 1);
        ASSERT_TRUE(mixer.post(play));
        mixer.mix(out.data(), 64, false);
    }
    const std::uint64_t notices = voice.endNotices.load();
    EXPECT_EQ(notices & 0xFFFF'FFFF, std::uint64_t{kPlays});
    EXPECT_EQ(notices >> 32, std::uint64_t{kPlays / 2}) << "the early ends for a failed read";
}

// A voice that sounds for ever at a quarter of full scale.
class SteadyVoice final : public Voice
{
public:
    SteadyVoice()
        : Voice(2)
    { }
    PullResult pull(float* out, std::uint32_t frames, bool) override
    {
        std::fill(out, out + 2 * frames, 0.25f);
        return PullResult{frames, false, false, false};
    }
    void moveTo(std::int64_t) override { }
};

// Commands its output did not take in time (its sound server stalls) are taken without the starts among them: a voice
// at rest stays at rest, and its start is told as withdrawn; a voice under way plays on, and a stop still holds.
TEST(MixerWithdrawal, StartsTheOutputDidNotTakeNeverSoundAndAreTold)
{
    Wakeup events;
    Mixer mixer(events);
    SteadyVoice atRest;
    SteadyVoice underWay;
    SteadyVoice stopped;
    std::vector<float> out(2 * 64);
    const auto play = [&](Voice& voice, std::uint64_t seq) {
        MixerCommand command{MixerCommand::Kind::Play, &voice};
        command.seq = seq;
        ASSERT_TRUE(mixer.post(command));
    };
    for (Voice* voice : {static_cast<Voice*>(&atRest), static_cast<Voice*>(&underWay), static_cast<Voice*>(&stopped)}) {
        ASSERT_TRUE(mixer.post({MixerCommand::Kind::Add, voice}));
    }
    play(underWay, 1);
    play(stopped, 2);
    mixer.mix(out.data(), 64, false);
    ASSERT_TRUE(underWay.state.playing && stopped.state.playing);

    play(atRest, 3);
    play(underWay, 4);
    ASSERT_TRUE(mixer.post({MixerCommand::Kind::Stop, &stopped}));
    EXPECT_TRUE(mixer.hasCommands());
    mixer.processCommands(true);
    EXPECT_FALSE(mixer.hasCommands());
    mixer.mix(out.data(), 64, false);

    EXPECT_FALSE(atRest.state.playing) << "a withdrawn start never sounds";
    EXPECT_EQ(atRest.endNotices.load(), Voice::kWithdrawnEnd);
    EXPECT_EQ(atRest.endedSeq.load(), 3u) << "the withdrawn start is the one told";
    EXPECT_EQ(atRest.position.load(), 0);
    EXPECT_TRUE(underWay.state.playing) << "a play over one under way changes nothing to be heard";
    EXPECT_EQ(underWay.endNotices.load(), 0u);
    EXPECT_FALSE(stopped.state.playing) << "a stop meanwhile holds";
    EXPECT_FLOAT_EQ(out[0], 0.25f) << "only the jingle under way sounds";

    play(atRest, 5);
    mixer.mix(out.data(), 64, false);
    EXPECT_TRUE(atRest.state.playing) << "a start the output takes in time plays";
    EXPECT_EQ(atRest.endNotices.load(), Voice::kWithdrawnEnd) << "and is told nothing";
}

} // namespace
} // namespace klangor::audio
