// The mixer stepped back over frames an output still holds unplayed: what it mixes anew must be, sample for sample,
// what it would have mixed had the commands been posted at the frame it stepped back to.
#include "audio/engine/mixer.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace klangor::audio::test {
namespace {

// A source whose frame n is a known function of n, which ends after `length` frames (0: never). Like a file's
// drained read-ahead it gives each frame once: it is never asked for a frame before the last one it gave.
class SourceVoice final : public Voice
{
public:
    SourceVoice(Handle handle, std::int64_t length, double step)
        : Voice(handle)
        , length_(length)
        , step_(step)
    { }

    bool askedAgain = false;

protected:
    PullResult pull(float* out, std::uint32_t frames, bool) override
    {
        askedAgain = askedAgain || next_ < given_;
        PullResult result;
        result.frames
            = length_ == 0 ? frames : static_cast<std::uint32_t>(std::min<std::int64_t>(frames, length_ - next_));
        for (std::uint32_t i = 0; i < result.frames; ++i) {
            const auto value = static_cast<float>(0.6 * std::sin(step_ * static_cast<double>(next_ + i)));
            out[2 * i] = value;
            out[2 * i + 1] = -0.5f * value;
        }
        next_ += result.frames;
        given_ = std::max(given_, next_);
        result.ended = length_ != 0 && next_ == length_;
        return result;
    }
    void moveTo(std::int64_t frame) override
    {
        next_ = frame;
        given_ = frame;
    }

private:
    std::int64_t length_;
    double step_;
    std::int64_t next_ = 0;
    std::int64_t given_ = 0;
};

// The horn: a program's callback whose oscillator only ever runs forwards. Were it asked for a frame twice, the
// rewound mix would be out of step with the reference.
struct Oscillator
{
    std::uint64_t frames = 0;

    static std::uint32_t proc(Handle, void* buffer, std::uint32_t length, void* user)
    {
        auto* self = static_cast<Oscillator*>(user);
        auto* out = static_cast<std::int16_t*>(buffer);
        for (std::uint32_t i = 0; i < length / 2; ++i, ++self->frames) {
            out[i] = static_cast<std::int16_t>((self->frames * 37) % 8000) - 4000;
        }
        return length;
    }
};

// One mixer with its streams: a bed that never ends, a long jingle, a short one and the horn.
struct World
{
    enum : std::size_t { Bed, Jingle, Short, Horn };

    World()
        : mixer(events)
    {
        voices.push_back(std::make_unique<SourceVoice>(1, 0, 0.01));
        voices.push_back(std::make_unique<SourceVoice>(2, 3000, 0.07));
        voices.push_back(std::make_unique<SourceVoice>(3, 1000, 0.031));
        voices.push_back(std::make_unique<UserVoice>(4, 1, &Oscillator::proc, &horn, Mixer::kMaxBlock));
    }

    Voice* voice(std::size_t index) { return voices[index].get(); }

    Wakeup events;
    Mixer mixer;
    Oscillator horn;
    std::vector<std::unique_ptr<Voice>> voices;
    std::vector<float> heard; // what an output would play: a rewind replaces what followed its frame

    // End notices posted so far, of all streams.
    std::uint64_t ends() const
    {
        std::uint64_t count = 0;
        for (const auto& voice : voices) {
            count += voice->endNotices.load() & 0xFFFF'FFFF;
        }
        return count;
    }

    void mixTo(std::uint64_t frame, std::uint32_t block)
    {
        std::vector<float> out(2 * block);
        while (mixer.frame() < frame) {
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, frame - mixer.frame()));
            mixer.mix(out.data(), n, false);
            heard.insert(heard.end(), out.begin(), out.begin() + 2 * n);
        }
    }
};

using Commands = std::function<std::vector<MixerCommand>(World&)>;

MixerCommand command(MixerCommand::Kind kind, Voice* voice, float value = 0.0f, std::uint32_t frames = 0)
{
    MixerCommand c{kind, voice, value, frames};
    c.seq = kind == MixerCommand::Kind::Play ? static_cast<std::uint64_t>(voice->handle) * 100 + frames : 0;
    return c;
}

// Commands posted after `postedAt` frames were mixed, heard from frame `heardAt` (the rewind's target; postedAt:
// the output could not rewind, they take effect behind what was queued).
struct Change
{
    std::uint64_t postedAt;
    std::uint64_t heardAt;
    Commands commands;
};

struct RewindCase
{
    std::string name;
    std::vector<Change> changes;
    std::uint64_t endsRewound; // end notices of the rewound mix
    std::uint64_t endsReference; // of the mix that had the commands in time
};

// What ctest lists for a case.
void PrintTo(const RewindCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<MixerCommand> bedPlays(World& w)
{
    return {command(MixerCommand::Kind::Add, w.voice(World::Bed)),
            command(MixerCommand::Kind::Add, w.voice(World::Jingle)),
            command(MixerCommand::Kind::Add, w.voice(World::Short)),
            command(MixerCommand::Kind::Play, w.voice(World::Bed))};
}

const Change kStart{0, 0, bedPlays};
constexpr std::uint64_t kTotal = 5000;

class RewindTest : public ::testing::TestWithParam<RewindCase>
{
};

TEST_P(RewindTest, RewrittenFramesEqualAMixWithTheCommandsInTime)
{
    // Rewound: the output mixes ahead in its own blocks; each change steps back to where it is heard.
    World rewound;
    for (const Change& change : GetParam().changes) {
        rewound.mixTo(change.postedAt, 441);
        for (const MixerCommand& c : change.commands(rewound)) {
            ASSERT_TRUE(rewound.mixer.post(c));
        }
        if (change.heardAt < change.postedAt) {
            ASSERT_LE(rewound.mixer.earliestRewind(), change.heardAt);
            rewound.mixer.rewind(change.heardAt);
            ASSERT_EQ(rewound.mixer.frame(), change.heardAt);
            rewound.heard.resize(2 * change.heardAt);
        }
    }
    rewound.mixTo(kTotal, 441);

    World reference;
    for (const Change& change : GetParam().changes) {
        reference.mixTo(change.heardAt, 1000);
        for (const MixerCommand& c : change.commands(reference)) {
            ASSERT_TRUE(reference.mixer.post(c));
        }
    }
    reference.mixTo(kTotal, 1000);

    ASSERT_EQ(rewound.heard.size(), reference.heard.size());
    for (std::size_t i = 0; i < reference.heard.size(); ++i) {
        ASSERT_EQ(rewound.heard[i], reference.heard[i]) << "frame " << i / 2;
    }
    EXPECT_EQ(rewound.ends(), GetParam().endsRewound);
    EXPECT_EQ(reference.ends(), GetParam().endsReference);
    for (const auto& voice : rewound.voices) {
        if (auto* source = dynamic_cast<SourceVoice*>(voice.get())) {
            EXPECT_FALSE(source->askedAgain) << "stream " << voice->handle << " replays from what it kept";
        }
    }
}

Commands one(MixerCommand::Kind kind, std::size_t index, float value = 0.0f, std::uint32_t frames = 0)
{
    return [=](World& w) { return std::vector<MixerCommand>{command(kind, w.voice(index), value, frames)}; };
}

Commands hornOn()
{
    return [](World& w) {
        return std::vector<MixerCommand>{command(MixerCommand::Kind::Add, w.voice(World::Horn)),
                                         command(MixerCommand::Kind::Play, w.voice(World::Horn))};
    };
}

using K = MixerCommand::Kind;

INSTANTIATE_TEST_SUITE_P(
    Changes, RewindTest,
    ::testing::Values(
        RewindCase{"Stop", {kStart, {2000, 600, one(K::Stop, World::Bed)}}, 0, 0},
        RewindCase{"Start", {kStart, {2000, 600, one(K::Play, World::Jingle)}}, 1, 1},
        RewindCase{"Fade", {kStart, {2000, 600, one(K::Slide, World::Bed, 0.0f, 500)}}, 0, 0},
        RewindCase{"Volume", {kStart, {2000, 600, one(K::SetVolume, World::Bed, 0.25f)}}, 0, 0},
        RewindCase{"HornOn", {kStart, {2000, 600, hornOn()}}, 0, 0},
        RewindCase{"HornOff", {kStart, {300, 300, hornOn()}, {2000, 900, one(K::Remove, World::Horn)}}, 0, 0},
        // The horn started before the frame stepped back to: its past sound is replayed, not asked for again.
        RewindCase{"AcrossTheHornsStart", {kStart, {300, 300, hornOn()}, {2000, 900, one(K::Stop, World::Bed)}}, 0, 0},
        // The fade ends at 1500, between the frame stepped back to and the end of what was mixed.
        RewindCase{"AcrossAFadesEnd",
                   {kStart, {0, 0, one(K::Slide, World::Bed, 0.2f, 1500)}, {2000, 600, one(K::Play, World::Jingle)}},
                   1,
                   1},
        // The short jingle ends at 1000: reported once, when first mixed, and not again when mixed anew (the long one
        // ends at 3600).
        RewindCase{"AcrossAnEnd",
                   {kStart, {0, 0, one(K::Play, World::Short)}, {2000, 600, one(K::Play, World::Jingle)}},
                   2,
                   2},
        // Stopped before its end, which was reported already: that notice stands.
        RewindCase{"StopBeforeAReportedEnd",
                   {kStart, {0, 0, one(K::Play, World::Short)}, {2000, 600, one(K::Stop, World::Short)}},
                   1,
                   0},
        // An end that falls after what was mixed is reported once the mix gets there.
        RewindCase{"EndAfterTheRewrite",
                   {kStart, {0, 0, one(K::Play, World::Jingle)}, {2000, 600, one(K::SetVolume, World::Bed, 0.5f)}},
                   1,
                   1},
        RewindCase{"TwoRewinds",
                   {kStart, {2000, 600, one(K::Play, World::Jingle)}, {2300, 1200, one(K::Stop, World::Bed)}},
                   1,
                   1},
        // A stream stopped by a rewind plays on later from where the rewind stopped it, from what it kept.
        RewindCase{"StopAndPlayOn",
                   {kStart, {2000, 600, one(K::Stop, World::Bed)}, {2500, 2500, one(K::Play, World::Bed)}},
                   0,
                   0},
        // An output that cannot rewind: the commands take effect behind everything queued.
        RewindCase{"NoRewind", {kStart, {2000, 2000, one(K::Stop, World::Bed)}}, 0, 0}),
    [](const auto& info) { return info.param.name; });

// The output took only part of a rewrite (its connection broke off): the server keeps the old frames after that
// part, and the mix goes on behind them as if the commands had come at the frame rewound to; nothing is told twice.
TEST(RewindBrokenOff, TheMixGoesOnBehindTheOldFrames)
{
    constexpr std::uint64_t from = 600;
    constexpr std::uint64_t taken = 900; // what the output took of the rewrite
    constexpr std::uint64_t end = 2000;
    auto changes = [](World& w) {
        return std::vector<MixerCommand>{command(K::Play, w.voice(World::Short)),
                                         command(K::Stop, w.voice(World::Bed))};
    };

    World original;
    for (const MixerCommand& c : bedPlays(original)) {
        ASSERT_TRUE(original.mixer.post(c));
    }
    original.mixTo(end, 441);

    World broken;
    for (const MixerCommand& c : bedPlays(broken)) {
        ASSERT_TRUE(broken.mixer.post(c));
    }
    broken.mixTo(end, 441);
    for (const MixerCommand& c : changes(broken)) {
        ASSERT_TRUE(broken.mixer.post(c));
    }
    broken.mixer.rewind(from);
    broken.heard.resize(2 * from);
    broken.mixTo(taken, 441);
    broken.mixer.skip(end - taken);
    ASSERT_EQ(broken.mixer.frame(), end);
    broken.heard.insert(broken.heard.end(), original.heard.begin() + 2 * taken, original.heard.end());
    broken.mixTo(kTotal, 441);

    World reference;
    for (const MixerCommand& c : bedPlays(reference)) {
        ASSERT_TRUE(reference.mixer.post(c));
    }
    reference.mixTo(from, 1000);
    for (const MixerCommand& c : changes(reference)) {
        ASSERT_TRUE(reference.mixer.post(c));
    }
    reference.mixTo(kTotal, 1000);

    ASSERT_EQ(broken.heard.size(), reference.heard.size());
    for (std::size_t i = 0; i < broken.heard.size(); ++i) {
        const bool old = i >= 2 * taken && i < 2 * end;
        ASSERT_EQ(broken.heard[i], old ? original.heard[i] : reference.heard[i]) << "frame " << i / 2;
    }
    EXPECT_EQ(broken.ends(), 1u) << "the short jingle ended once";
}

TEST(RewindTarget, FollowsTheServersQueueWithinWhatTheMixerCanStepBackTo)
{
    World w;
    w.mixTo(300, 441);
    for (const MixerCommand& c : bedPlays(w)) {
        ASSERT_TRUE(w.mixer.post(c));
    }
    w.mixTo(20000, 441);
    const std::uint64_t end = w.mixer.frame();
    const std::uint64_t reach = historyFrames() - Mixer::kMaxBlock;
    struct Case
    {
        std::int64_t queued;
        std::uint32_t margin;
        std::uint64_t target;
    };
    for (const Case& c : {Case{1764, 88, end - 1676}, Case{88, 88, end}, Case{0, 88, end}, Case{-500, 88, end},
                          Case{50000, 88, end}, Case{static_cast<std::int64_t>(reach) + 1000, 0, end - reach}}) {
        EXPECT_EQ(w.mixer.rewindTarget(c.queued, c.margin), c.target) << "queued " << c.queued;
    }
    // Never back over the frame where commands were last applied.
    w.mixTo(20500, 441);
    ASSERT_TRUE(w.mixer.post(command(K::SetVolume, w.voice(World::Bed), 0.5f)));
    w.mixTo(21000, 441);
    const std::uint64_t applied = 20500;
    EXPECT_EQ(w.mixer.earliestRewind(), applied);
    EXPECT_EQ(w.mixer.rewindTarget(1764, 88), applied);
}

} // namespace
} // namespace klangor::audio::test
