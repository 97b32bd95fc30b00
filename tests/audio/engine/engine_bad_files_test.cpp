// Bad files through the engine's open, length and play: things that are not regular files (refused at once, never
// waited on), MP3s with damage in the middle (played over, and the length is that of the good frames) and a chain
// of ID3v2 tags far beyond any real file's (refused as not a sound file).
#include "audio/engine/manual_engine.h"
#include "support/specialfiles/special_files.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <sys/stat.h>

namespace klangor::audio::test {
namespace {

int endCount = 0;
void countEnd(Handle, Handle, std::uint32_t, std::uint64_t, void*)
{
    ++endCount;
}

using NotAFileTest = ManualEngineTest;

TEST_F(NotAFileTest, ANamedPipeIsRefusedAtOnce)
{
    for (const char* name : {"pipe.wav", "pipe.mp3"}) {
        SCOPED_TRACE(name);
        const auto fifo = dir_ / name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::u16string wide = fifo.u16string();
        klangor::test::PipeWatchdog watchdog(fifo, std::chrono::seconds(5));
        EXPECT_EQ(engine_->StreamCreateFile(false, fifo.c_str(), 0, 0, 0), 0u);
        EXPECT_EQ(engine_->ErrorGetCode(), ERROR_NOTFILE);
        EXPECT_EQ(engine_->StreamCreateFile(false, wide.c_str(), 0, 0, UNICODE_PATH), 0u);
        EXPECT_EQ(engine_->ErrorGetCode(), ERROR_NOTFILE);
        EXPECT_FALSE(watchdog.fired()) << "opening the pipe waited for a writer";
    }
}

TEST_F(NotAFileTest, DevicesAndSocketsAreRefusedUnread)
{
    const auto socketPath = dir_ / "socket.wav";
    const klangor::test::SocketFile socket(socketPath);
    for (const std::filesystem::path& path : {std::filesystem::path("/dev/zero"), std::filesystem::path("/dev/null"),
                                              std::filesystem::path("/dev/urandom"), socketPath}) {
        EXPECT_EQ(engine_->StreamCreateFile(false, path.c_str(), 0, 0, 0), 0u) << path;
        EXPECT_EQ(engine_->ErrorGetCode(), ERROR_NOTFILE) << path;
    }
}

// --- MP3s damaged in the middle ---------------------------------------------------------------------------------

struct DamageCase
{
    const char* name;
    std::size_t garbage; // bytes of random garbage
    bool infoFrame;
    bool inserted; // else the garbage overwrites as many bytes of the audio
};

std::ostream& operator<<(std::ostream& out, const DamageCase& c)
{
    return out << c.name;
}

class DamagedMp3Test : public ManualEngineTest, public ::testing::WithParamInterface<DamageCase>
{
};

// The stream plays over the damage to the end of the file, and the length it reports (the one the window shows)
// and the length it plays are both that of the good frames.
TEST_P(DamagedMp3Test, PlaysOverTheDamageAndItsLengthIsThatOfTheGoodFrames)
{
    const DamageCase& c = GetParam();
    constexpr double seconds = 20.0;
    constexpr int rate = 44100;
    constexpr double frameSeconds = 1152.0 / rate;
    writeMp3(dir_ / "good.mp3", sine(seconds, rate, 2, 441.0, 0.5), rate, 2, c.infoFrame);
    const auto good = readBytes(dir_ / "good.mp3");
    const auto frames = mp3FrameOffsets(good);
    ASSERT_GT(frames.size(), 700u);
    ASSERT_EQ(frames.back() + 417 + ((good[frames.back() + 2] >> 1) & 1), good.size());

    // The damage starts inside a frame in the middle; every frame it touches is lost.
    const std::size_t at = good.size() / 2 + 123;
    const std::size_t end = c.inserted ? at + 1 : at + c.garbage;
    const auto lost = static_cast<double>(std::count_if(frames.begin(), frames.end(), [&](std::size_t start) {
        const std::size_t next = start + 417 + ((good[start + 2] >> 1) & 1);
        return start < end && next > at;
    }));
    std::mt19937 random(15);
    std::vector<std::uint8_t> garbage(c.garbage);
    for (auto& b : garbage) {
        b = static_cast<std::uint8_t>(random());
    }
    std::vector<std::uint8_t> bytes = good;
    if (c.inserted) {
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), garbage.begin(), garbage.end());
    } else {
        std::copy(garbage.begin(), garbage.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    writeBytes(dir_ / "damaged.mp3", bytes);

    // The good audio: that of the undamaged file (its exact length is LengthTest's) less the frames lost.
    const Handle undamaged = open(dir_ / "good.mp3");
    const double goodSeconds = engine_->ChannelBytes2Seconds(undamaged, engine_->ChannelGetLength(undamaged, POS_BYTE))
        - lost * frameSeconds;

    const Handle stream = open(dir_ / "damaged.mp3");
    ASSERT_NE(stream, 0u);
    const std::uint64_t length = engine_->ChannelGetLength(stream, POS_BYTE);
    EXPECT_NEAR(engine_->ChannelBytes2Seconds(stream, length), goodSeconds, 0.1) << "the length shown";

    endCount = 0;
    engine_->ChannelSetSync(stream, SYNC_END, 0, &countEnd, nullptr);
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    std::vector<float> out;
    while (engine_->ChannelIsActive(stream) == ACTIVE_PLAYING && out.size() < 2 * seconds * rate) {
        const auto block = left(advance(441));
        out.insert(out.end(), block.begin(), block.end());
    }
    EXPECT_EQ(endCount, 1);
    EXPECT_EQ(engine_->ChannelGetPosition(stream, POS_BYTE), length) << "played to the end of the reported length";
    // What played: up to the last block with sound in it.
    const auto lastSound = std::find_if(out.rbegin(), out.rend(), [](float s) { return std::abs(s) > 0.01f; });
    const double played = static_cast<double>(out.rend() - lastSound) / rate;
    EXPECT_NEAR(played, goodSeconds, 0.1) << "the length played";

    // The tone goes on after the damage: apart from the stretch around it, no tenth of a second is without it.
    std::vector<double> quiet;
    for (std::size_t from = 4410; from + 2 * 4410 <= out.size(); from += 4410) {
        const auto block = out.begin() + static_cast<std::ptrdiff_t>(from);
        if (*std::max_element(block, block + 4410) < 0.4f) {
            quiet.push_back(static_cast<double>(from) / rate);
        }
    }
    const double damageAt = static_cast<double>(at) / static_cast<double>(good.size()) * seconds;
    for (const double t : quiet) {
        EXPECT_NEAR(t, damageAt, 0.25) << "a tenth of a second without the tone at " << t << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedMp3Test,
                         ::testing::Values(DamageCase{"garbage_512_inserted_info", 512, true, true},
                                           DamageCase{"garbage_512_inserted_noinfo", 512, false, true},
                                           DamageCase{"garbage_2000_inserted_info", 2000, true, true},
                                           DamageCase{"garbage_2000_inserted_noinfo", 2000, false, true},
                                           DamageCase{"garbage_60k_inserted_info", 60 * 1024, true, true},
                                           DamageCase{"garbage_60k_inserted_noinfo", 60 * 1024, false, true},
                                           DamageCase{"garbage_512_overwriting_info", 512, true, false},
                                           DamageCase{"garbage_512_overwriting_noinfo", 512, false, false},
                                           DamageCase{"garbage_2000_overwriting_info", 2000, true, false},
                                           DamageCase{"garbage_2000_overwriting_noinfo", 2000, false, false},
                                           DamageCase{"garbage_60k_overwriting_info", 60 * 1024, true, false},
                                           DamageCase{"garbage_60k_overwriting_noinfo", 60 * 1024, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two files joined: the Info frame at the start counts only the first one's frames, and the rest must not be cut.
TEST_F(DamagedMp3Test, AnInfoFrameThatCountsTooFewFramesDoesNotCutTheAudio)
{
    writeMp3(dir_ / "first.mp3", sine(2.0, 44100, 2, 441.0, 0.5), 44100, 2, true);
    writeMp3(dir_ / "second.mp3", sine(2.0, 44100, 2, 441.0, 0.5), 44100, 2, false);
    auto bytes = readBytes(dir_ / "first.mp3");
    const auto second = readBytes(dir_ / "second.mp3");
    bytes.insert(bytes.end(), second.begin(), second.end());
    writeBytes(dir_ / "joined.mp3", bytes);

    // Both files' frames, their encoder delay and padding included: nothing tells where the first one's end.
    const auto frames = mp3FrameOffsets(bytes).size();
    ASSERT_EQ(frames, mp3FrameOffsets(readBytes(dir_ / "first.mp3")).size() + mp3FrameOffsets(second).size());
    const Handle stream = open(dir_ / "joined.mp3");
    const std::uint64_t length = engine_->ChannelGetLength(stream, POS_BYTE);
    EXPECT_NEAR(engine_->ChannelBytes2Seconds(stream, length), static_cast<double>(frames) * 1152 / 44100, 0.03);
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    std::vector<float> out;
    while (engine_->ChannelIsActive(stream) == ACTIVE_PLAYING && out.size() < 10 * 44100) {
        const auto block = left(advance(441));
        out.insert(out.end(), block.begin(), block.end());
    }
    EXPECT_EQ(engine_->ChannelGetPosition(stream, POS_BYTE), length) << "played to the end of the reported length";
    const auto end = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(length / 4, out.size()));
    EXPECT_GT(*std::max_element(out.begin() + end - 4410, out.begin() + end), 0.4f) << "the tone is heard to the end";
}

// --- ID3v2 tag chains -------------------------------------------------------------------------------------------

struct TagChainCase
{
    const char* name;
    std::size_t tags; // empty ID3v2 tags in front of a good MP3
    ErrorCode error; // OK: it opens and plays
};

std::ostream& operator<<(std::ostream& out, const TagChainCase& c)
{
    return out << c.name;
}

class TagChainTest : public ManualEngineTest, public ::testing::WithParamInterface<TagChainCase>
{
};

// A few tags in front of the audio are a sound file like any other; a chain far longer than any real file has is
// refused as not a sound file, before anything reads through it (bench/engine measures how long that takes).
TEST_P(TagChainTest, AFewTagsOpenAndAnEndlessChainIsNoSoundFile)
{
    const TagChainCase& c = GetParam();
    writeMp3(dir_ / "good.mp3", sine(1.5, 44100, 2, 441.0, 0.5), 44100, 2, true);
    const auto good = readBytes(dir_ / "good.mp3");
    writeBytes(dir_ / "tagged.mp3", withEmptyId3Tags(c.tags, good));
    const Handle stream = engine_->StreamCreateFile(false, (dir_ / "tagged.mp3").c_str(), 0, 0, 0);
    EXPECT_EQ(engine_->ErrorGetCode(), c.error);
    if (c.error != OK) {
        EXPECT_EQ(stream, 0u);
        return;
    }
    ASSERT_NE(stream, 0u);
    const Handle untagged = open(dir_ / "good.mp3");
    EXPECT_EQ(engine_->ChannelGetLength(stream, POS_BYTE), engine_->ChannelGetLength(untagged, POS_BYTE));
}

INSTANTIATE_TEST_SUITE_P(Files, TagChainTest,
                         ::testing::Values(TagChainCase{"one_tag", 1, OK}, TagChainCase{"three_tags", 3, OK},
                                           TagChainCase{"sixteen_tags", 16, OK},
                                           TagChainCase{"seventeen_tags", 17, ERROR_FORMAT},
                                           TagChainCase{"ten_thousand_tags", 10000, ERROR_FORMAT},
                                           TagChainCase{"21_mb_of_tags", 2'100'000, ERROR_FORMAT}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace klangor::audio::test
