// Playback on device 0, moved by the test: volume, slides, end notifications, positions, FFT data, user streams,
// handles and error codes. And one on device 0 running on its own clock, whose mixing thread the test holds in the
// tap: a stream freed while the device takes no commands.
#include "audio/engine/manual_clock.h"
#include "audio/engine/manual_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace klangor::audio::test {
namespace {

// Dividing by a power of two is exact in float: -32768 becomes -1.0 and 16384 becomes 0.5. That is
// why the tests below can compare mixed output with ASSERT_EQ instead of a tolerance.
constexpr float kScale = 1.0f / 32768.0f;

using PlaybackTest = ManualEngineTest;

// Records what an end notification delivered. The engine gets its address as the user pointer of
// ChannelSetSync, so the object has to stay alive while the stream can still end. The fields need
// no lock, because the manual clock runs the callback on the thread that advances it.
struct EndCounter
{
    int count = 0;
    Handle channel = 0;
    std::uint64_t play = 0;
    std::thread::id thread;

    // Static, because the engine takes a plain function and hands the object back through `user`.
    // The data word is expected to be 0 for SYNC_END; the play number tells which start of the
    // channel has ended.
    static void proc(Handle, Handle channel, std::uint32_t data, std::uint64_t play, void* user)
    {
        auto* self = static_cast<EndCounter*>(user);
        EXPECT_EQ(data, 0u);
        ++self->count;
        self->channel = channel;
        self->play = play;
        self->thread = std::this_thread::get_id();
    }
};

TEST_F(PlaybackTest, ReportsInterfaceLevelInHighWord)
{
    EXPECT_EQ(engine_->GetVersion() >> 16, 0x0204u);
}

// Every pass goes from setting the volume through rewind and play to stop, so each volume meets
// the same 2000 samples from the file's beginning.
TEST_F(PlaybackTest, VolumeIsAppliedExactlyFromTheNextBlock)
{
    const auto samples = sine(1.0, 44100, 1, 441.0, 0.9);
    writeWav(dir_ / "tone.wav", samples, 44100, 1);
    const Handle stream = open(dir_ / "tone.wav");
    for (const float volume : {1.0f, 0.7f, 0.4f, 0.0f}) {
        SCOPED_TRACE(volume);
        ASSERT_TRUE(engine_->ChannelSetAttribute(stream, ATTRIB_VOL, volume));
        // The rewind is needed from the second pass on: ChannelStop leaves the position at frame
        // 2000, and the comparison below counts from samples[0].
        ASSERT_TRUE(engine_->ChannelSetPosition(stream, 0, POS_BYTE));
        ASSERT_TRUE(engine_->ChannelPlay(stream, false));
        const auto out = advance(2000);
        for (std::size_t i = 0; i < 2000; ++i) {
            // The product with kScale is exact, so only the multiplication by the volume rounds. A
            // mixer that rounded a second time, or ramped towards the new volume, would fail here.
            ASSERT_EQ(out[2 * i], samples[i] * kScale * volume) << "frame " << i;
            ASSERT_EQ(out[2 * i + 1], out[2 * i]) << "mono goes to both channels";
        }
        float reported = -1.0f;
        EXPECT_TRUE(engine_->ChannelGetAttribute(stream, ATTRIB_VOL, &reported));
        EXPECT_EQ(reported, volume);
        ASSERT_TRUE(engine_->ChannelStop(stream));
    }
}

TEST_F(PlaybackTest, SlideFallsLinearlyToZeroInTheTimeAsked)
{
    // A constant signal shows the volume itself.
    writeWav(dir_ / "dc.wav", std::vector<std::int16_t>(5 * 44100, 16384), 44100, 1);
    const Handle stream = open(dir_ / "dc.wav");
    ASSERT_TRUE(engine_->ChannelSetAttribute(stream, ATTRIB_VOL, 0.7f));
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    // Plays a stretch at the steady 0.7 first, so that the slide starts in the middle of playback
    // and the next frame returned is its first.
    advance(1000);
    ASSERT_TRUE(engine_->ChannelSlideAttribute(stream, ATTRIB_VOL, 0.0f, 1500));
    constexpr std::size_t kSlideFrames = 66150; // 1500 ms
    const auto gain = left(advance(kSlideFrames + 2000));
    for (std::size_t i = 0; i < kSlideFrames; ++i) {
        // Frame i has already taken i + 1 steps: frame 0 lies one step below 0.7, and the last
        // one, i = 66149, gives 0.7 * (1 - 66150 / 66150) = 0. The output is divided by 0.5
        // because 16384 is half of full scale.
        const double expected = 0.7 * (1.0 - static_cast<double>(i + 1) / kSlideFrames);
        ASSERT_NEAR(gain[i] / 0.5, expected, 1e-6) << "frame " << i;
    }
    // Begins at the slide's last frame, not behind it: from there on the volume has to be exactly
    // 0, without a rest left by rounding.
    for (std::size_t i = kSlideFrames - 1; i < gain.size(); ++i) {
        ASSERT_EQ(gain[i], 0.0f) << "frame " << i;
    }
    float volume = -1.0f;
    EXPECT_TRUE(engine_->ChannelGetAttribute(stream, ATTRIB_VOL, &volume));
    EXPECT_EQ(volume, 0.0f);
    EXPECT_EQ(engine_->ChannelIsActive(stream), ACTIVE_PLAYING) << "a slide to silence does not stop the stream";
}

TEST_F(PlaybackTest, SetVolumeEndsARunningSlide)
{
    writeWav(dir_ / "dc.wav", std::vector<std::int16_t>(3 * 44100, 16384), 44100, 1);
    const Handle stream = open(dir_ / "dc.wav");
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    ASSERT_TRUE(engine_->ChannelSlideAttribute(stream, ATTRIB_VOL, 0.0f, 1000));
    // 4410 frames are 100 ms of the 1000 ms slide. The second checked below covers the remaining
    // 900 ms, so a slide still running would show in it.
    advance(4410);
    ASSERT_TRUE(engine_->ChannelSetAttribute(stream, ATTRIB_VOL, 0.4f));
    for (const float sample : left(advance(44100))) {
        ASSERT_EQ(sample, 0.5f * 0.4f);
    }
}

TEST_F(PlaybackTest, SlideStartsFromThePresentValue)
{
    writeWav(dir_ / "dc.wav", std::vector<std::int16_t>(3 * 44100, 16384), 44100, 1);
    const Handle stream = open(dir_ / "dc.wav");
    ASSERT_TRUE(engine_->ChannelSetAttribute(stream, ATTRIB_VOL, 0.4f));
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    // 100 ms are 4410 frames, so one step is 0.6 / 4410, about 0.00014. The first frame is that
    // far above 0.4, which the tolerance of 2e-4 allows.
    ASSERT_TRUE(engine_->ChannelSlideAttribute(stream, ATTRIB_VOL, 1.0f, 100));
    const auto gain = left(advance(4410));
    EXPECT_NEAR(gain.front() / 0.5f, 0.4f, 2e-4f);
    // Index 2204 is the 2205th step, half of 4410: 0.4 + 0.6 / 2 = 0.7.
    EXPECT_NEAR(gain[2204] / 0.5f, 0.7f, 2e-4f);
    // The last frame must hit the target itself: volume 1.0 times the signal's 0.5, with no
    // tolerance.
    EXPECT_EQ(gain.back(), 0.5f);
}

TEST_F(PlaybackTest, EndNotificationRunsOncePerEndOnTheAdvancingThread)
{
    writeWav(dir_ / "short.wav", sine(0.5, 44100, 2, 1000.0, 0.5), 44100, 2);
    const Handle stream = open(dir_ / "short.wav");
    EndCounter ends;
    ASSERT_NE(engine_->ChannelSetSync(stream, SYNC_END, 0, &EndCounter::proc, &ends), 0u);
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    EXPECT_EQ(engine_->ChannelIsActive(stream), ACTIVE_PLAYING);
    // The file has 22050 frames. After 22000 there are 50 left, so the notification must not have
    // come yet; the next 1000 frames cross the end.
    advance(22000);
    EXPECT_EQ(ends.count, 0);
    advance(1000);
    EXPECT_EQ(ends.count, 1);
    EXPECT_EQ(ends.channel, stream);
    EXPECT_EQ(ends.thread, std::this_thread::get_id());
    EXPECT_EQ(engine_->ChannelIsActive(stream), ACTIVE_STOPPED);
    // A stopped stream goes on being stopped while the clock runs, and must not report its end a
    // second time.
    advance(44100);
    EXPECT_EQ(ends.count, 1);

    // The notification is not registered again: it stays with the stream and also fires at the end
    // of a second play.
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    advance(44100);
    EXPECT_EQ(ends.count, 2);
}

TEST_F(PlaybackTest, StartTakesVolumeAndGainInOneCallAndItsEndNamesThePlay)
{
    writeWav(dir_ / "dc.wav", std::vector<std::int16_t>(22050, 16384), 44100, 1);
    const Handle stream = open(dir_ / "dc.wav");
    EndCounter ends;
    ASSERT_NE(engine_->ChannelSetSync(stream, SYNC_END, 0, &EndCounter::proc, &ends), 0u);
    // Left running on purpose before the start. ChannelStart sets the volume itself and has to end
    // this slide, or the 100 frames below would fall instead of staying level.
    ASSERT_TRUE(engine_->ChannelSlideAttribute(stream, ATTRIB_VOL, 0.0f, 1000));

    const std::uint64_t first = engine_->ChannelStart(stream, 0.5f, 0.25f);
    ASSERT_NE(first, 0u);
    const auto out = left(advance(100));
    // Sample 0.5, volume 0.5 and gain 0.25 multiply to 0.0625. All are powers of two, so the
    // result is exact in whatever order the mixer multiplies.
    EXPECT_EQ(out.front(), 0.5f * 0.5f * 0.25f);
    EXPECT_EQ(out.back(), out.front()) << "the start ended the slide";
    float gain = 0.0f;
    EXPECT_TRUE(engine_->ChannelGetAttribute(stream, ATTRIB_GAIN, &gain));
    EXPECT_EQ(gain, 0.25f);
    // With the 100 frames before, 22150 have passed, 100 more than the file holds, so exactly one
    // end is due.
    advance(22050);
    ASSERT_EQ(ends.count, 1);
    EXPECT_EQ(ends.play, first);

    // Started again: the new play has a number of its own, and its end carries that one.
    const std::uint64_t second = engine_->ChannelStart(stream, 1.0f, 1.0f);
    EXPECT_GT(second, first);
    advance(22150);
    ASSERT_EQ(ends.count, 2);
    EXPECT_EQ(ends.play, second);

    // A number that was not handed out. ChannelStart answers 0 on failure, which is why a play
    // number must never be 0.
    EXPECT_EQ(engine_->ChannelStart(stream + 1000, 1.0f, 1.0f), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_HANDLE);
}

TEST_F(PlaybackTest, EndNotificationMayFreeItsOwnStream)
{
    writeWav(dir_ / "short.wav", sine(0.1, 44100, 1, 1000.0, 0.5), 44100, 1);
    // Frees the stream from inside its own end notification. The engine is then still in the
    // middle of advancing, so it must not depend on the stream after the callback returns.
    struct Freer
    {
        Engine* engine;
        bool freed = false;
        static void proc(Handle, Handle channel, std::uint32_t, std::uint64_t, void* user)
        {
            auto* self = static_cast<Freer*>(user);
            self->freed = self->engine->StreamFree(channel);
        }
    } freer{engine_.get()};
    const Handle stream = open(dir_ / "short.wav");
    ASSERT_NE(engine_->ChannelSetSync(stream, SYNC_END, 0, &Freer::proc, &freer), 0u);
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));

    // Only 4410 frames carry sound. The rest of the second makes the device mix on after the
    // stream has been freed in the callback.
    advance(44100);

    EXPECT_TRUE(freer.freed);
    EXPECT_FALSE(engine_->ChannelPlay(stream, false));
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_HANDLE);
}

TEST_F(PlaybackTest, StreamThatEndedPlaysAgainFromItsBeginning)
{
    const auto samples = ramp(30000, 1);
    writeWav(dir_ / "ramp.wav", samples, 44100, 1);
    const Handle stream = open(dir_ / "ramp.wav");
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    advance(40000);
    ASSERT_EQ(engine_->ChannelIsActive(stream), ACTIVE_STOPPED);
    // At its end a stream stays at its full length, 30000 mono frames of 2 bytes, rather than
    // jumping to 0. The rewind comes only with the next play.
    EXPECT_EQ(engine_->ChannelGetPosition(stream, POS_BYTE), 60000u);

    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    const auto out = left(advance(100));
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], samples[i] * kScale);
    }
}

TEST_F(PlaybackTest, StopKeepsThePositionAndPositionZeroRewinds)
{
    // Longer than the part kept decoded, so the rewind also has to bring the reader back.
    const auto samples = ramp(4 * 44100, 2);
    writeWav(dir_ / "ramp.wav", samples, 44100, 2);
    const Handle stream = open(dir_ / "ramp.wav");
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    advance(3 * 44100);
    ASSERT_TRUE(engine_->ChannelStop(stream));
    EXPECT_EQ(engine_->ChannelIsActive(stream), ACTIVE_STOPPED);
    // Positions count bytes of the file's format: 3 * 44100 stereo frames of 4 bytes are 529200.
    EXPECT_EQ(engine_->ChannelGetPosition(stream, POS_BYTE), 3u * 44100 * 4);
    // Time passing while the stream is stopped must not move its position; the first sample after
    // the next play proves it.
    advance(1000);

    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    auto out = left(advance(10));
    // The samples are interleaved, so frame 3 * 44100 has its left value at twice that index.
    EXPECT_EQ(out[0], samples[2 * 3 * 44100] * kScale) << "plays on from where it stopped";

    ASSERT_TRUE(engine_->ChannelStop(stream));
    ASSERT_TRUE(engine_->ChannelSetPosition(stream, 0, POS_BYTE));
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    out = left(advance(2 * 44100));
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], samples[2 * i] * kScale) << "frame " << i;
    }
}

TEST_F(PlaybackTest, SeekBeyondTheFirstSecond)
{
    const auto samples = ramp(3 * 44100, 1);
    writeWav(dir_ / "ramp.wav", samples, 44100, 1);
    const Handle stream = open(dir_ / "ramp.wav");
    // Two bytes per mono frame: byte 176554 is frame 88277, two seconds and 77 frames into the
    // file. The first frame mixed has to be exactly that one.
    ASSERT_TRUE(engine_->ChannelSetPosition(stream, 2 * 88200 + 2 * 77, POS_BYTE));
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    const auto out = left(advance(5000));
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], samples[88200 + 77 + i] * kScale) << "frame " << i;
    }
}

TEST_F(PlaybackTest, FftOfASinePeaksAtItsBinWithTheDocumentedMagnitude)
{
    constexpr int kBin = 93;
    // The tone sits at the centre of bin 93, about 4005 Hz, so its energy gathers there and three
    // bins to either side hardly any is left. A frequency between bins would spread and lower the
    // peak.
    constexpr double kFreq = kBin * 44100.0 / 1024.0;
    // Mono and stereo have to give the same magnitudes; adding the two channels without halving
    // would double the peak.
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const auto path = dir_ / ("sine" + std::to_string(channels) + ".wav");
        writeWav(path, sine(1.0, 44100, channels, kFreq, 1.0), 44100, channels);
        const Handle stream = open(path);
        ASSERT_TRUE(engine_->ChannelSetAttribute(stream, ATTRIB_VOL, 0.4f)); // the data are taken before the volume
        ASSERT_TRUE(engine_->ChannelPlay(stream, false));
        // More than the 1024 frames the transform covers, so its window holds nothing but the
        // tone.
        advance(4096);
        float fft[513] = {};
        // The answer counts bytes: 512 floats of 4 bytes are 2048. The array's extra float starts
        // as 0 and shows a write beyond them.
        ASSERT_EQ(engine_->ChannelGetData(stream, fft, DATA_FFT1024), 2048);
        EXPECT_EQ(std::max_element(fft, fft + 512) - fft, kBin);
        EXPECT_NEAR(fft[kBin], 1.0f, 2e-3f);
        EXPECT_LT(fft[kBin + 3], 1e-3f);
        EXPECT_LT(fft[kBin - 3], 1e-3f);
        EXPECT_EQ(fft[512], 0.0f) << "only 512 values are written";
    }
}

struct UserSamples
{
    // Atomic, because on a device with its own clock the mixing thread counts here while the test
    // reads. The other two fields need no such care: `bytesToReturn` is set before the stream
    // plays and `next` is used by the callback alone.
    std::atomic<int> calls{0};
    std::uint32_t bytesToReturn = 0; // 0: as many as asked
    std::int16_t next = -32768;

    // Fills the whole buffer whatever it answers. When `bytesToReturn` claims less, the samples
    // behind that are still there, so an engine that ignored the answer would be heard.
    static std::uint32_t proc(Handle, void* buffer, std::uint32_t length, void* user)
    {
        auto* self = static_cast<UserSamples*>(user);
        ++self->calls;
        auto* samples = static_cast<std::int16_t*>(buffer);
        for (std::uint32_t i = 0; i < length / 2; ++i) {
            samples[i] = self->next;
            // 4099 is odd, so the sequence runs through all 65536 values before it repeats.
            // Example: 28717 + 4099 = 32816 no longer fits and wraps to -32720.
            self->next = static_cast<std::int16_t>(self->next + 4099); // wraps through the whole range
        }
        return self->bytesToReturn == 0 ? length : self->bytesToReturn;
    }
};

TEST_F(PlaybackTest, UserStreamSamplesArriveUnchangedAtVolumeOne)
{
    UserSamples user;
    const Handle stream = engine_->StreamCreate(44100, 1, 0, &UserSamples::proc, &user);
    ASSERT_NE(stream, 0u);
    // A user stream has no known length. The call answers with all bits set and leaves
    // ERROR_NOTAVAIL behind.
    EXPECT_EQ(engine_->ChannelGetLength(stream, POS_BYTE), ~std::uint64_t{0});
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_NOTAVAIL);
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    const auto out = advance(3000);
    std::int16_t expected = -32768;
    for (std::size_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(out[2 * i], expected * kScale) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], expected * kScale) << "frame " << i;
        // Repeats the callback's own sequence across all requests, so a sample lost or doubled
        // between two of them would put every later frame out of step.
        expected = static_cast<std::int16_t>(expected + 4099);
    }
    EXPECT_EQ(engine_->ChannelIsActive(stream), ACTIVE_PLAYING);
}

TEST_F(PlaybackTest, UserStreamShortOrOddAnswersPlayOnlyWholeSamples)
{
    struct Case
    {
        std::uint32_t bytes;
        std::size_t samples;
    };
    // 3 bytes hold one whole sample and half of another, which is dropped; 1 byte holds none. An
    // answer of 1 << 30 is far more than was asked and may only count as the full request, 1024
    // samples here.
    for (const Case c : {Case{3, 1}, Case{1, 0}, Case{8, 4}, Case{1u << 30, 1024}}) {
        SCOPED_TRACE(c.bytes);
        UserSamples user;
        user.bytesToReturn = c.bytes;
        const Handle stream = engine_->StreamCreate(44100, 1, 0, &UserSamples::proc, &user);
        ASSERT_TRUE(engine_->ChannelPlay(stream, false));
        const auto out = left(advance(1024));
        std::int16_t expected = -32768;
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i], i < c.samples ? expected * kScale : 0.0f) << "frame " << i;
            expected = static_cast<std::int16_t>(expected + 4099);
        }
        // The stream keeps the address of `user`, which ends with this pass of the loop, so the
        // stream has to go first.
        ASSERT_TRUE(engine_->StreamFree(stream));
    }
}

TEST_F(PlaybackTest, FreedAndUnknownHandlesAreRefused)
{
    UserSamples user;
    const Handle stream = engine_->StreamCreate(44100, 1, 0, &UserSamples::proc, &user);
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    advance(512);
    ASSERT_TRUE(engine_->StreamFree(stream));
    // Read after the free and compared once the clock has moved on: a single further call would
    // mean the mixer still reaches the stream.
    const int callsAtFree = user.calls;
    advance(4096);
    EXPECT_EQ(user.calls, callsAtFree) << "a freed stream is no longer mixed";

    // Three ways for a handle to be wrong: once valid but freed, zero, and never given out. All
    // must be refused alike, each call with its own failure value: false, 0, -1 or all bits set.
    for (const Handle bad : {stream, Handle{0}, Handle{123456}}) {
        SCOPED_TRACE(bad);
        float value = 0;
        float fft[513];
        EXPECT_FALSE(engine_->StreamFree(bad));
        EXPECT_EQ(engine_->ErrorGetCode(), ERROR_HANDLE);
        EXPECT_FALSE(engine_->ChannelPlay(bad, false));
        EXPECT_EQ(engine_->ErrorGetCode(), ERROR_HANDLE);
        EXPECT_FALSE(engine_->ChannelStop(bad));
        EXPECT_FALSE(engine_->ChannelSetPosition(bad, 0, POS_BYTE));
        EXPECT_FALSE(engine_->ChannelSetAttribute(bad, ATTRIB_VOL, 0.5f));
        EXPECT_FALSE(engine_->ChannelGetAttribute(bad, ATTRIB_VOL, &value));
        EXPECT_FALSE(engine_->ChannelSlideAttribute(bad, ATTRIB_VOL, 0.0f, 100));
        EXPECT_EQ(engine_->ChannelIsActive(bad), ACTIVE_STOPPED);
        EXPECT_EQ(engine_->ChannelGetLength(bad, POS_BYTE), ~std::uint64_t{0});
        EXPECT_EQ(engine_->ChannelGetData(bad, fft, DATA_FFT1024), -1);
        // The proc would write through the null user pointer if it ever ran, so this relies on the
        // registration being refused.
        EXPECT_EQ(engine_->ChannelSetSync(bad, SYNC_END, 0, &EndCounter::proc, nullptr), 0u);
        EXPECT_EQ(engine_->ErrorGetCode(), ERROR_HANDLE);
    }
    const Handle again = engine_->StreamCreate(44100, 1, 0, &UserSamples::proc, &user);
    EXPECT_NE(again, stream) << "a freed handle is not handed out again at once";
}

TEST_F(PlaybackTest, FreeingAPlayingFileStreamStopsItsSound)
{
    writeWav(dir_ / "tone.wav", sine(3.0, 44100, 2, 1000.0, 0.5), 44100, 2);
    const Handle stream = open(dir_ / "tone.wav");
    EndCounter ends;
    engine_->ChannelSetSync(stream, SYNC_END, 0, &EndCounter::proc, &ends);
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    // Two of the three seconds are played, so one second of sound is left for the free to cut off.
    // The silence is then checked beyond the point where the file would have ended.
    advance(2 * 44100);
    ASSERT_TRUE(engine_->StreamFree(stream));
    for (const float sample : advance(2 * 44100)) {
        ASSERT_EQ(sample, 0.0f);
    }
    // Being freed is not an end: the notification must not run for it.
    EXPECT_EQ(ends.count, 0);
}

// The tap of a device 0 that runs on its own clock. hold() keeps the mixing thread in the tap, so that the device
// takes no commands, until release().
class HoldableTap
{
public:
    // Runs on the mixing thread for every block. The peak covers this block alone, so a later
    // silent block is not hidden by an earlier loud one.
    void operator()(const float* stereo, std::uint32_t frames)
    {
        std::unique_lock lock(mutex_);
        peak_ = 0.0f;
        for (std::uint32_t i = 0; i < 2 * frames; ++i) {
            peak_ = std::max(peak_, std::abs(stereo[i]));
        }
        ++blocks_;
        // Tells hold() that the thread has arrived here. Setting it under the mutex before waiting
        // ensures hold() cannot return while a block is still on its way through the mixer.
        held_ = hold_;
        // Wakes both kinds of waiter, hold() and peakAfter(). It has to come before the wait
        // below, or they would sleep on while this thread is held.
        changed_.notify_all();
        // The wait gives up the mutex, so release() can take it from the test's thread and clear
        // `hold_`. When nothing is held, it returns at once.
        changed_.wait(lock, [this] { return !hold_; });
        held_ = false;
    }

    // Returns once the mixing thread is held.
    void hold()
    {
        std::unique_lock lock(mutex_);
        hold_ = true;
        changed_.wait(lock, [this] { return held_; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    // Waits until `count` more blocks are mixed and returns the peak of the last.
    float peakAfter(std::uint64_t count)
    {
        // A block held in the tap is already counted, so nothing more arrives until release();
        // calling this while holding would wait forever. If the caller wakes late, the peak may
        // belong to a block later than the one awaited.
        std::unique_lock lock(mutex_);
        const std::uint64_t until = blocks_ + count;
        changed_.wait(lock, [&] { return blocks_ >= until; });
        return peak_;
    }

private:
    // Guards every field below. The condition variable serves three conditions, hence notify_all
    // and a predicate at each wait.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false;
    bool held_ = false;
    std::uint64_t blocks_ = 0;
    float peak_ = 0.0f;
};

TEST(EngineOnItsOwnClock, StreamFreedWhileTheDeviceTakesNoCommandsFallsSilentOnceItDoes)
{
    // Declared before the engine, whose tap refers to it. Locals are destroyed in reverse order,
    // so the engine is gone before the tap is.
    HoldableTap tap;
    EngineOptions options;
    options.tap = [&tap](const float* stereo, std::uint32_t frames) { tap(stereo, frames); };
    auto engine = createEngine(options);
    ASSERT_TRUE(engine->Init(0, 44100, 0, nullptr, nullptr));
    UserSamples user;
    const Handle stream = engine->StreamCreate(44100, 1, 0, &UserSamples::proc, &user);
    ASSERT_TRUE(engine->ChannelPlay(stream, false));
    // Waits for two blocks, as the first may have been under way before the play command arrived.
    // The samples sweep the whole 16-bit range about every 16 frames, so a sounding block easily
    // exceeds 0.5.
    ASSERT_GT(tap.peakAfter(2), 0.5f);

    tap.hold();
    int commands = 0;
    // With the mixing thread held, nobody empties the queue, and each call adds one command until
    // one is refused. The limit only keeps the loop finite should that never happen.
    while (commands < 100000 && engine->ChannelSetAttribute(stream, ATTRIB_VOL, 1.0f)) {
        ++commands; // until the device's command queue is full
    }
    EXPECT_EQ(engine->ErrorGetCode(), ERROR_UNKNOWN);
    EXPECT_TRUE(engine->StreamFree(stream)) << "the stream is gone for the caller even though its device is held";
    tap.release();

    // Once the device has taken the queued commands, the stream's removal gets through too: at the latest when the
    // next call frees or creates a stream.
    tap.peakAfter(1);
    // Does two things: it checks that the handle is already gone for the caller, and, being a call
    // that frees a stream, it gives the engine the chance to pass on the removal that found the
    // queue full.
    EXPECT_FALSE(engine->StreamFree(stream));
    EXPECT_EQ(engine->ErrorGetCode(), ERROR_HANDLE);
    // Again two blocks, because the first may have been begun before the removal was taken. Only
    // the peak of the last one counts.
    EXPECT_EQ(tap.peakAfter(2), 0.0f) << "the freed stream still sounds";
    const int calls = user.calls;
    tap.peakAfter(10);
    EXPECT_EQ(user.calls, calls) << "the freed stream is still mixed";
}

TEST_F(PlaybackTest, ErrorCodesAreKeptPerThread)
{
    // Leaves ERROR_FILEOPEN on this thread. The other thread starts with OK and then causes an
    // error of its own, which must not replace this one.
    EXPECT_EQ(engine_->StreamCreateFile(false, "/nonexistent/file.wav", 0, 0, 0), 0u);
    std::thread other([this] {
        EXPECT_EQ(engine_->GetVersion() >> 16, 0x0204u);
        EXPECT_EQ(engine_->ErrorGetCode(), OK);
        EXPECT_FALSE(engine_->ChannelPlay(99999, false));
    });
    // Joined before the check, so that the other thread's failed call has certainly happened by
    // then.
    other.join();
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_FILEOPEN);
}

TEST_F(PlaybackTest, RefusesBadDevicesAndParameters)
{
    // The fixture has already opened device 0, so a second Init of it is refused, whereas 3 is not
    // a device at all.
    EXPECT_FALSE(engine_->Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_ALREADY);
    EXPECT_FALSE(engine_->Init(3, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_DEVICE);
    EXPECT_EQ(engine_->StreamCreate(48000, 1, 0, &UserSamples::proc, nullptr), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_FORMAT);
    EXPECT_EQ(engine_->StreamCreate(44100, 1, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_PARAM);

    UserSamples user;
    const Handle stream = engine_->StreamCreate(44100, 1, 0, &UserSamples::proc, &user);
    EXPECT_EQ(engine_->ChannelSetSync(stream, 7, 0, &EndCounter::proc, nullptr), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_ILLTYPE);
    EXPECT_FALSE(engine_->ChannelSetAttribute(stream, 99, 1.0f));
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_ILLTYPE);
    // NaN compares false with everything, so a check of the form "below the minimum or above the
    // maximum" would let it through. It has to be refused explicitly.
    EXPECT_FALSE(engine_->ChannelSetAttribute(stream, ATTRIB_VOL, std::nanf("")));
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_PARAM);
    float fft[513];
    EXPECT_EQ(engine_->ChannelGetData(stream, fft, 1024), -1);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_NOTAVAIL);
}

TEST(EngineWithoutDevice, RefusesStreamsUntilADeviceIsOpen)
{
    const auto clock = std::make_shared<ManualClock>();
    auto engine = createEngine({.manualClock = clock});
    EXPECT_EQ(engine->StreamCreate(44100, 1, 0, &UserSamples::proc, nullptr), 0u);
    EXPECT_EQ(engine->ErrorGetCode(), ERROR_INIT);
    EXPECT_FALSE(clock->Advance(100)) << "no device runs on the clock";
}

TEST_F(PlaybackTest, StreamsGoToTheDeviceOpenedLast)
{
    recreateEngine(-1, true);
    ASSERT_TRUE(engine_->Init(1, 44100, 0, nullptr, nullptr));
    writeWav(dir_ / "short.wav", sine(0.2, 44100, 1, 1000.0, 0.5), 44100, 1);
    const Handle stream = engine_->StreamCreateFile(false, (dir_ / "short.wav").c_str(), 0, 0, 0);
    EndCounter ends;
    engine_->ChannelSetSync(stream, SYNC_END, 0, &EndCounter::proc, &ends);
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    ASSERT_TRUE(clock_->Advance(44100));
    EXPECT_EQ(ends.count, 1) << "device 1 runs on the same manual clock";
    // Device 0 has mixed its 44100 stereo frames as well. Without this check the next one could
    // pass on an empty vector, for which all_of is true.
    ASSERT_EQ(mixed_.size(), 2u * 44100);
    EXPECT_TRUE(std::all_of(mixed_.begin(), mixed_.end(), [](float s) { return s == 0.0f; }))
        << "nothing of it reached device 0";
}

// A copy of a stream plays the same file on the device asked for, from its own beginning and on its own, and lives
// on when the first stream is freed: it holds the file's bytes itself. Device 2's opening does not move where new
// streams go.
TEST_F(PlaybackTest, ACopyPlaysTheSameFileOnItsOwnDevice)
{
    recreateEngine(-1, true);
    ASSERT_TRUE(engine_->Init(1, 44100, 0, nullptr, nullptr));
    ASSERT_TRUE(engine_->Init(2, 44100, 0, nullptr, nullptr));
    const auto samples = sine(1.5, 44100, 1, 1000.0, 0.5);
    writeWav(dir_ / "tone.wav", samples, 44100, 1);
    const Handle original = engine_->StreamCreateFile(false, (dir_ / "tone.wav").c_str(), 0, 0, 0);
    ASSERT_NE(original, 0u);
    const Handle onPrelisten = engine_->StreamCreateCopy(original, 2);
    const Handle onZero = engine_->StreamCreateCopy(original, 0);
    ASSERT_NE(onPrelisten, 0u) << engine_->ErrorGetCode();
    ASSERT_NE(onZero, 0u) << engine_->ErrorGetCode();
    EXPECT_EQ(engine_->ChannelGetLength(onZero, POS_BYTE), engine_->ChannelGetLength(original, POS_BYTE));

    // The original and the pre-listen copy play on devices 1 and 2: nothing of them reaches device 0.
    ASSERT_TRUE(engine_->ChannelPlay(original, false));
    ASSERT_TRUE(engine_->ChannelPlay(onPrelisten, false));
    ASSERT_TRUE(clock_->Advance(22050));
    EXPECT_TRUE(std::all_of(mixed_.begin(), mixed_.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(engine_->ChannelGetPosition(onPrelisten, POS_BYTE), 2u * 22050);
    // Half a second has passed, but this copy was not started, so its position stays at 0 although
    // the original and the other copy have moved.
    EXPECT_EQ(engine_->ChannelGetPosition(onZero, POS_BYTE), 0u) << "a copy has a position of its own";

    // Freed before the copy on device 0 is played: what follows can only sound if the copy does
    // not need the original.
    EXPECT_TRUE(engine_->StreamFree(original));
    EndCounter ends;
    engine_->ChannelSetSync(onZero, SYNC_END, 0, &EndCounter::proc, &ends);
    // Drops the silence collected so far, so that index 0 is the first frame of the copy.
    mixed_.clear();
    ASSERT_TRUE(engine_->ChannelPlay(onZero, false));
    ASSERT_TRUE(clock_->Advance(2 * 44100));
    EXPECT_EQ(ends.count, 1);
    ASSERT_GE(mixed_.size(), 2 * samples.size());
    // Checks every 997th frame, 67 of the 66150, enough to show that the right samples arrive in
    // the right place.
    for (std::size_t i = 0; i < samples.size(); i += 997) {
        ASSERT_NEAR(mixed_[2 * i], samples[i] / 32768.0f, 1e-4f) << "frame " << i;
    }

    // New file streams still go to device 1, not to device 2 opened after it.
    const Handle later = engine_->StreamCreateFile(false, (dir_ / "tone.wav").c_str(), 0, 0, 0);
    EndCounter laterEnds;
    engine_->ChannelSetSync(later, SYNC_END, 0, &EndCounter::proc, &laterEnds);
    ASSERT_TRUE(engine_->ChannelPlay(later, false));
    mixed_.clear();
    ASSERT_TRUE(clock_->Advance(2 * 44100));
    EXPECT_EQ(laterEnds.count, 1);
    EXPECT_TRUE(std::all_of(mixed_.begin(), mixed_.end(), [](float s) { return s == 0.0f; }));
}

TEST_F(PlaybackTest, ACopyNeedsAFileHeldInMemoryAndAnOpenDevice)
{
    writeWav(dir_ / "tone.wav", sine(0.5, 44100, 1, 1000.0, 0.5), 44100, 1);
    const Handle stream = open(dir_ / "tone.wav");
    // Device 2 exists but is not open, which gives ERROR_INIT; device 3 does not exist, which
    // gives ERROR_DEVICE.
    EXPECT_EQ(engine_->StreamCreateCopy(stream, 2), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_INIT);
    EXPECT_EQ(engine_->StreamCreateCopy(stream, 3), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_DEVICE);
    EXPECT_EQ(engine_->StreamCreateCopy(stream + 1000, 0), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_HANDLE);
    UserSamples user;
    const Handle userStream = engine_->StreamCreate(44100, 1, 0, &UserSamples::proc, &user);
    EXPECT_EQ(engine_->StreamCreateCopy(userStream, 0), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_NOTAVAIL);

    recreateEngine(0); // every file is read from its medium as it plays
    const Handle onMedium = open(dir_ / "tone.wav");
    EXPECT_EQ(engine_->StreamCreateCopy(onMedium, 0), 0u);
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_NOTAVAIL);
}

// A user stream playing samples given in advance (16-bit mono), then silence.
struct Samples
{
    std::vector<std::int16_t> samples;
    std::size_t next = 0;

    static std::uint32_t proc(Handle, void* buffer, std::uint32_t length, void* user)
    {
        auto* self = static_cast<Samples*>(user);
        // Near the end fewer samples remain than are asked for, and the answer is short by that
        // much. Once `next` has reached the end, n is 0 and every further request is answered with
        // 0 bytes.
        const std::size_t n = std::min<std::size_t>(length / 2, self->samples.size() - self->next);
        std::copy_n(self->samples.begin() + static_cast<std::ptrdiff_t>(self->next), n,
                    static_cast<std::int16_t*>(buffer));
        self->next += n;
        return static_cast<std::uint32_t>(2 * n);
    }
};

struct LimiterCase
{
    // Also becomes part of the test's name, so it has to be unique and consist of letters, digits
    // and underscores.
    const char* name;
    int voices;
    double amplitude; // of each voice, 1.0 is full scale
};

// What ctest lists for a case.
void PrintTo(const LimiterCase& c, std::ostream* os)
{
    *os << c.name;
}

class LimiterTest : public ManualEngineTest, public ::testing::WithParamInterface<LimiterCase>
{
};

// The output's peak limiter: a mix within full scale comes out as the plain sum, to the bit; a louder one never
// leaves full scale, and is not merely silenced.
TEST_P(LimiterTest, MixWithinFullScaleIsUntouchedAndLouderNeverClips)
{
    const LimiterCase& c = GetParam();
    // Sized once and not grown afterwards: each stream keeps the address of its element, which a
    // reallocation would leave dangling.
    std::vector<Samples> voices(static_cast<std::size_t>(c.voices));
    for (int v = 0; v < c.voices; ++v) {
        // Different tones, so the peaks meet now and then as in a real mix.
        for (const std::int16_t sample : sine(1.0, 44100, 1, 220.0 * (v + 1) + 17.0 * v, c.amplitude)) {
            voices[std::size_t(v)].samples.push_back(sample);
        }
        const Handle stream = engine_->StreamCreate(44100, 1, 0, &Samples::proc, &voices[std::size_t(v)]);
        ASSERT_NE(stream, 0u);
        ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    }
    const auto out = advance(44100);
    float peak = 0.0f;
    float sumPeak = 0.0f;
    for (std::size_t i = 0; i < 44100; ++i) {
        float sum = 0.0f; // as the mixer adds: voice after voice, at volume 1
        for (const Samples& voice : voices) {
            // Float addition depends on its order, so the voices are added in the order their
            // streams were created. Any other order could differ in the last bit and fail the
            // exact comparison.
            sum += voice.samples[i] * kScale;
        }
        sumPeak = std::max(sumPeak, std::fabs(sum));
        peak = std::max(peak, std::fabs(out[2 * i]));
        ASSERT_LE(std::fabs(out[2 * i]), 1.0f) << "frame " << i;
        ASSERT_LE(std::fabs(out[2 * i + 1]), 1.0f) << "frame " << i;
        // `sumPeak` already includes this frame. Up to the first frame whose sum exceeds full
        // scale the output must equal the sum; after that the gain may still be lowered, so only
        // the bounds are checked. The equality also shows that the limiter does not delay the
        // signal.
        if (sumPeak <= 1.0f) {
            ASSERT_EQ(out[2 * i], sum) << "frame " << i << ": nothing changes below full scale";
        }
    }
    if (sumPeak > 1.0f) {
        EXPECT_GT(peak, 0.9f) << "limited, not silenced";
    }
}

// One voice at 0.3 or 1.0 and two at 0.49, together 0.98, stay within full scale, so all their
// frames are compared exactly. Three voices at 0.5 can reach 1.5 and ten at 0.98 up to 9.8, which
// brings in the limiter.
INSTANTIATE_TEST_SUITE_P(Playback, LimiterTest,
                         ::testing::Values(LimiterCase{"one_quiet_voice", 1, 0.3},
                                           LimiterCase{"one_voice_at_full_scale", 1, 1.0},
                                           LimiterCase{"two_voices_just_below_full_scale", 2, 0.49},
                                           LimiterCase{"nine_jingles_at_full_scale", 9, 1.0},
                                           LimiterCase{"nine_jingles_and_the_horn", 10, 0.98},
                                           LimiterCase{"three_half_scale_voices", 3, 0.5}),
                         [](const ::testing::TestParamInfo<LimiterCase>& info) {
                             return std::string(info.param.name);
                         });

// Once the peaks are over, the gain comes back to exactly 1: a quiet passage after a loud one is untouched again.
TEST_F(PlaybackTest, LimiterLetsGoAfterThePeaks)
{
    std::vector<Samples> voices(4);
    for (std::size_t v = 0; v < voices.size(); ++v) {
        // Half a second at 0.9, where four voices can add up to 3.6, then 1.5 seconds at 0.1, at
        // most 0.4 together. Each voice has 88200 samples in all.
        voices[v].samples = sine(0.5, 44100, 1, 300.0 + 100.0 * double(v), 0.9);
        for (const std::int16_t sample : sine(1.5, 44100, 1, 300.0 + 100.0 * double(v), 0.1)) {
            voices[v].samples.push_back(sample);
        }
        const Handle stream = engine_->StreamCreate(44100, 1, 0, &Samples::proc, &voices[v]);
        ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    }
    // 22050 loud frames and 22050 quiet ones: the gain has half a second to recover before the
    // comparison begins.
    advance(44100); // the loud half second and the release
    const auto out = advance(44100);
    for (std::size_t i = 0; i < 44100; ++i) {
        float sum = 0.0f;
        for (const Samples& voice : voices) {
            // The first 44100 samples were used up by the advance above. The comparison runs to
            // index 88199, the last sample of each voice.
            sum += voice.samples[44100 + i] * kScale;
        }
        // Exact equality needs a gain of precisely 1; one that only crept towards it would still
        // change the last bits.
        ASSERT_EQ(out[2 * i], sum) << "frame " << i;
    }
}

} // namespace
} // namespace klangor::audio::test
