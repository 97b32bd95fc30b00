// Files on a medium that hangs, fails or is pulled (a FUSE file system of the test's own): a hung read starves only
// its own stream, a file held in memory no longer needs its medium, and a read error mid-stream ends the stream
// with ERROR_READ in its end notification.
#include "audio/engine/manual_engine.h"
#include "support/medium/fuse_medium.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace klangor::audio::test {
namespace {

using klangor::test::FuseMedium;
using namespace std::chrono_literals;

class MediumTest : public ManualEngineTest
{
protected:
    void SetUp() override
    {
        if (!medium_.available()) {
            GTEST_SKIP() << "FUSE cannot be mounted here (/dev/fuse, python3-fusepy)";
        }
    }

    Handle openOnMedium(const std::string& name) { return open(medium_.mountPoint() / name); }

    // The longest run of frames in which the left channel is silent.
    static std::size_t longestSilence(const std::vector<float>& stereo)
    {
        std::size_t longest = 0;
        std::size_t run = 0;
        for (std::size_t i = 0; i < stereo.size(); i += 2) {
            run = std::fabs(stereo[i]) < 1e-4f ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    }

    FuseMedium medium_{dir_.path()};
};

struct Ends
{
    int count = 0;
    std::uint32_t data = 0;
};

void recordEnd(Handle, Handle, std::uint32_t data, std::uint64_t, void* user)
{
    auto* ends = static_cast<Ends*>(user);
    ++ends->count;
    ends->data = data;
}

// Stereo 16-bit WAV at 44.1 kHz: 176,400 bytes a second after a 44-byte header.
constexpr std::int64_t kWavSecond = 176400;

TEST_F(MediumTest, AHungReadStarvesOnlyItsOwnStream)
{
    recreateEngine(1 << 20); // the test's files are small: 1 MiB keeps the long ones streaming
    writeWav(medium_.source() / "hangs.wav", sine(10.0, 44100, 2, 330.0, 0.3), 44100, 2);
    writeWav(dir_ / "streamed.wav", sine(8.0, 44100, 2, 440.0, 0.3), 44100, 2);
    writeMp3(dir_ / "held.mp3", sine(6.0, 44100, 2, 550.0, 0.3), 44100, 2, true);
    // The first second is decoded when the stream is made; the read ahead behind it hangs.
    medium_.setRules(R"({"files": {"hangs.wav": {"hang_after": )" + std::to_string(2 * kWavSecond) + "}}}");
    const Handle hung = openOnMedium("hangs.wav");
    ASSERT_TRUE(medium_.waitForHang("hangs.wav", 5s));

    const Handle streamed = open(dir_ / "streamed.wav");
    const Handle held = open(dir_ / "held.mp3");
    ASSERT_TRUE(engine_->ChannelPlay(streamed, false));
    ASSERT_TRUE(engine_->ChannelPlay(held, false));
    const auto mixed = advance(5 * 44100);
    EXPECT_EQ(engine_->Stats().bufferUnderruns, 0u);
    EXPECT_LT(longestSilence(mixed), 44100u * 30 / 1000) << "no gap of 30 ms or more";
    EXPECT_EQ(engine_->ChannelIsActive(streamed), ACTIVE_PLAYING);
    EXPECT_TRUE(medium_.hanging("hangs.wav")) << "the medium hung all along";

    // Freed while its reader still hangs: nothing waits for the medium.
    EXPECT_TRUE(engine_->StreamFree(hung));
    EXPECT_TRUE(medium_.hanging("hangs.wav"));
}

TEST_F(MediumTest, AFileHeldInMemoryPlaysOnAfterItsMediumIsUnmounted)
{
    writeMp3(medium_.source() / "jingle.mp3", sine(3.0, 44100, 2, 440.0, 0.5), 44100, 2, true);
    const Handle held = openOnMedium("jingle.mp3");
    const std::uint64_t length = engine_->ChannelGetLength(held, POS_BYTE);
    ASSERT_TRUE(medium_.unmount()) << "the stick is not busy; held by " << medium_.holders();
    Ends ends;
    engine_->ChannelSetSync(held, SYNC_END, 0, &recordEnd, &ends);
    ASSERT_TRUE(engine_->ChannelPlay(held, false));
    advance(4 * 44100);
    EXPECT_EQ(ends.count, 1);
    EXPECT_EQ(ends.data, 0u);
    EXPECT_EQ(engine_->ChannelGetPosition(held, POS_BYTE), length) << "played whole";
}

TEST_F(MediumTest, AFileReadAsItPlaysKeepsItsMediumBusy)
{
    recreateEngine(0);
    writeWav(medium_.source() / "long.wav", sine(3.0, 44100, 2, 440.0, 0.5), 44100, 2);
    const Handle streamed = openOnMedium("long.wav");
    EXPECT_FALSE(medium_.unmount());
    EXPECT_NE(medium_.holders().find(std::to_string(::getpid()) + " ("), std::string::npos)
        << "held by the stream's descriptor, not by another process: " << medium_.holders();
    EXPECT_TRUE(engine_->StreamFree(streamed));
}

// A read error in the middle ends the stream there, with ERROR_READ; it plays from its beginning at the next start
// (and fails again where the medium does), and to its end once the medium reads again.
TEST_F(MediumTest, AReadErrorEndsTheStreamWithErrorRead)
{
    recreateEngine(0);
    for (const bool mp3 : {false, true}) {
        SCOPED_TRACE(mp3 ? "mp3" : "wav");
        const std::string name = mp3 ? "fails.mp3" : "fails.wav";
        const auto samples = sine(6.0, 44100, 2, 440.0, 0.5);
        mp3 ? writeMp3(medium_.source() / name, samples, 44100, 2, true)
            : writeWav(medium_.source() / name, samples, 44100, 2);
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(medium_.source() / name));
        const Handle stream = openOnMedium(name);
        const std::uint64_t length = engine_->ChannelGetLength(stream, POS_BYTE);
        Ends ends;
        engine_->ChannelSetSync(stream, SYNC_END, 0, &recordEnd, &ends);
        medium_.setRules(R"({"files": {")" + name + R"(": {"eio_after": )" + std::to_string(size / 2) + "}}}");
        for (int round = 1; round <= 2; ++round) {
            ASSERT_TRUE(engine_->ChannelPlay(stream, false));
            std::uint32_t played = 0;
            while (engine_->ChannelIsActive(stream) != ACTIVE_STOPPED && played < 8 * 44100) {
                advance(4410);
                played += 4410;
            }
            EXPECT_EQ(ends.count, round);
            EXPECT_EQ(ends.data, std::uint32_t{ERROR_READ});
            EXPECT_LT(engine_->ChannelGetPosition(stream, POS_BYTE), length * 3 / 4);
            EXPECT_GT(engine_->ChannelGetPosition(stream, POS_BYTE), length / 4);
        }
        medium_.setRules("{}");
        ASSERT_TRUE(engine_->ChannelPlay(stream, false));
        advance(7 * 44100);
        EXPECT_EQ(ends.count, 3);
        EXPECT_EQ(ends.data, 0u);
        EXPECT_EQ(engine_->ChannelGetPosition(stream, POS_BYTE), length);
        EXPECT_TRUE(engine_->StreamFree(stream));
    }
}

// A medium that fails while the file is read whole: the stream is refused as a file that cannot be read.
TEST_F(MediumTest, AReadErrorWhileLoadingRefusesTheFile)
{
    writeMp3(medium_.source() / "fails.mp3", sine(3.0, 44100, 2, 440.0, 0.5), 44100, 2, true);
    for (const char* rule : {R"({"eio_open": true})", R"({"eio_after": 20000})"}) {
        SCOPED_TRACE(rule);
        medium_.setRules(std::string(R"({"files": {"fails.mp3": )") + rule + "}}");
        const std::string path = medium_.mountPoint() / "fails.mp3";
        EXPECT_EQ(engine_->StreamCreateFile(false, path.c_str(), 0, 0, 0), 0u);
        EXPECT_EQ(engine_->ErrorGetCode(), ERROR_FILEOPEN);
    }
}

} // namespace
} // namespace klangor::audio::test
