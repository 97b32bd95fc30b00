// The horn's samples against values worked out independently of the generator, and the horn's stream on the real
// engine.
#include "audio/engine/manual_clock.h"
#include "horn/horn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

using namespace klangor::audio;

namespace {

// Checks the horn at three levels. The sample generator is called directly and compared with a
// closed formula, with values worked out by hand and with its own output in other request sizes.
// Press and release then run on an engine whose time a manual clock moves, so a test decides when
// samples are pulled. Last, a mocked engine forces a refused play and fixes the order of calls.
// The tests share one idea: the horn's state object carries phase, pitch and loudness between
// generator calls, and its address is what the stream hands back to the generator.
constexpr double rate = 44100.0;

// The horn's wave in closed form: phase k·f/44100 modulo 1 (a whole number of half periods counts as 1, not 0,
// because the generator wraps only above 1), one positive half sine per period, cut toward zero.
double closedFormSample(int k, double frequency, double amplitude)
{
    // Computed from k directly rather than by summing steps, so it shares no accumulated rounding
    // with the generator. For k = 89 at 500 Hz the quotient is 1.00907, which leaves phase 0.00907
    // in the second period.
    double phase = std::fmod(k * frequency / rate, 1.0);
    if (phase == 0.0 && k > 0 && frequency > 0.0) {
        phase = 1.0;
    }
    // Truncation matters for the exact comparisons: sample 1 at 500 Hz and amplitude 32000 is
    // 1139.56, which gives 1139 where rounding would give 1140.
    return std::trunc(std::sin(phase * std::numbers::pi) * amplitude);
}

// Calls the generator without any engine. GoogleTest builds a new fixture for each test, so every
// test starts with an unused horn state; a test that makes several runs has to reset SineCount
// itself.
class MakeSineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        horn.Frequency = 500.0;
        horn.Amplitude = 32000.0;
    }

    // Asks the generator for `count` samples in one request, from the horn's present phase.
    std::vector<std::int16_t> samples(std::size_t count)
    {
        std::vector<std::int16_t> out(count);
        // The generator takes its length in bytes, two per 16-bit sample, so 100 samples are a
        // request of 200.
        const auto bytes = static_cast<std::uint32_t>(count * 2);
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // so do not compile in a function that returns a vector.
        EXPECT_EQ(MakeSine(1, out.data(), bytes, &horn), bytes);
        return out;
    }

    HornState horn;
};

TEST_F(MakeSineTest, FreshPressRisesToJustBelowAmplitudeAtSample44AndWrapsAfterSample88)
{
    // One period at 500 Hz is 44100 / 500 = 88.2 samples, so 100 samples hold the whole first
    // period and the beginning of the second.
    const auto s = samples(100);
    // Worked out by hand (sin(k·500/44100·π)·32000, cut toward zero).
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 1139);
    // The crest, phase 0.5, falls at 44.1 samples, between two samples. Sample 44 lies nearer to
    // it than sample 45 and is therefore the highest, though it stays just short of 32000.
    EXPECT_EQ(s[44], 31999);
    EXPECT_EQ(s[45], 31983);
    EXPECT_EQ(s[88], 227);
    EXPECT_EQ(s[89], 911);
    for (int k = 1; k <= 44; ++k) {
        EXPECT_GT(s[k], s[k - 1]) << "sample " << k;
    }
    for (int k = 45; k <= 88; ++k) {
        EXPECT_LT(s[k], s[k - 1]) << "sample " << k;
    }
    // The end of the range is exclusive, so + 89 covers samples 0 to 88, exactly those of the
    // first period.
    EXPECT_EQ(*std::max_element(s.begin(), s.begin() + 89), s[44]);
    // Rising again proves the wrap: had the phase run on past 1, the sine would have turned
    // negative here.
    EXPECT_GT(s[89], s[88]);
}

TEST_F(MakeSineTest, FollowsTheClosedFormOverManyPeriodsWithoutNegativeSamples)
{
    struct Case
    {
        double frequency;
        double amplitude;
    };
    // The frequencies include 333.3 Hz, whose period is no whole number of samples, so the wrap
    // falls at changing places within the period.
    for (const Case c : {Case{500.0, 32000.0}, Case{100.0, 12345.0}, Case{900.0, 32767.0}, Case{333.3, 800.0}}) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz, amplitude " << c.amplitude);
        // The closed form counts k from phase 0, so the phase left by the previous case has to be
        // cleared first.
        horn.SineCount = 0.0;
        horn.Frequency = c.frequency;
        horn.Amplitude = c.amplitude;
        const auto s = samples(44100);
        for (int k = 0; k < 44100; ++k) {
            // ASSERT ends the test at the first bad sample; EXPECT could print tens of thousands
            // of failures for a single fault.
            ASSERT_GE(s[k], 0) << "sample " << k;
            // The generator sums its phase step; the drift over a second stays far below one step of the output.
            ASSERT_NEAR(s[k], closedFormSample(k, c.frequency, c.amplitude), 1.0) << "sample " << k;
        }
    }
}

TEST_F(MakeSineTest, PhaseCarriesOverFromOneRequestToTheNext)
{
    const auto whole = samples(1000);
    // Back to the phase from which the whole run started, otherwise the pieces would continue
    // after sample 999.
    horn.SineCount = 0.0;
    std::vector<std::int16_t> pieces;
    // The sizes add up to 1000, the length of the whole run. Equality can be exact because the
    // same steps are summed in the same order; a generator that restarted its phase per request
    // would differ from the second piece on.
    for (std::size_t n : {1u, 7u, 64u, 128u, 300u, 500u}) {
        const auto part = samples(n);
        pieces.insert(pieces.end(), part.begin(), part.end());
    }
    EXPECT_EQ(pieces, whole);
}

TEST_F(MakeSineTest, SilentAtFrequencyZeroOrAmplitudeZero)
{
    struct Case
    {
        double frequency;
        double amplitude;
    };
    for (const Case c : {Case{0.0, 32000.0}, Case{500.0, 0.0}, Case{0.0, 0.0}}) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz, amplitude " << c.amplitude);
        // Needed for silence at frequency 0: a phase that stands still away from 0 repeats a
        // constant sample that need not be 0.
        horn.SineCount = 0.0;
        horn.Frequency = c.frequency;
        horn.Amplitude = c.amplitude;
        const auto s = samples(4410);
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](std::int16_t v) { return v == 0; }));
    }
}

TEST_F(MakeSineTest, FullAmplitudeReaches32767WithoutWrappingAround)
{
    // At 441 Hz every 50th sample lies on the crest (phase 0.5), where the sine is 1 in extended precision.
    horn.Amplitude = 32767.0;
    // 441 / 44100 is a step of 0.01, so a period is 100 samples long and the first two crests fall
    // on samples 50 and 150.
    horn.Frequency = 441.0;
    const auto s = samples(4410);
    EXPECT_EQ(s[50], 32767);
    EXPECT_EQ(s[150], 32767);
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 32767);
    // 32767 is the largest 16-bit value. One step more would be stored as -32768, which the
    // minimum would reveal even if the maximum still looked right.
    EXPECT_EQ(*std::min_element(s.begin(), s.end()), 0);
}

TEST_F(MakeSineTest, StoresLittleEndianSixteenBitSamples)
{
    // Room for two samples. Sample 0 is zero and says nothing about byte order, so the checks look
    // at sample 1 in bytes 2 and 3.
    unsigned char bytes[4] = {};
    MakeSine(1, bytes, sizeof bytes, &horn);
    // Sample 1 is 1139 = 0x0473.
    EXPECT_EQ(bytes[2], 0x73);
    EXPECT_EQ(bytes[3], 0x04);
}

TEST_F(MakeSineTest, OddRequestLeavesTheLastByteAloneAndReturnsTheLengthAsked)
{
    // The lengths give 0, 1 and 88 whole samples, each with one byte left over.
    for (std::uint32_t length : {1u, 3u, 177u}) {
        SCOPED_TRACE(testing::Message() << length << " bytes");
        horn.SineCount = 0.0;
        // One byte more than requested, to catch a write past the end. The filler 0xAB makes an
        // untouched byte distinguishable from a written zero.
        std::vector<unsigned char> buffer(length + 1, 0xAB);
        EXPECT_EQ(MakeSine(1, buffer.data(), length, &horn), length);
        EXPECT_EQ(buffer[length - 1], 0xAB);
        EXPECT_EQ(buffer[length], 0xAB);
        const std::uint32_t written = length / 2;
        for (std::uint32_t k = 0; k < written; ++k) {
            std::int16_t v;
            // Copied out because the buffer consists of bytes; reading it through a 16-bit pointer
            // would break the aliasing rules.
            std::memcpy(&v, &buffer[2 * k], 2);
            EXPECT_EQ(v, closedFormSample(static_cast<int>(k), 500.0, 32000.0)) << "sample " << k;
        }
        // The phase moved by exactly the samples written.
        EXPECT_NEAR(horn.SineCount, written * 500.0 / rate, 1e-12);
    }
}

TEST_F(MakeSineTest, PitchChangeTakesEffectFromTheNextSample)
{
    const auto before = samples(10);
    // After samples 0 to 9 the state already holds the phase of sample 10, about 0.1134. That is
    // why the held value below is compared with k = 10 and lies above the last sample before the
    // change.
    const double phase = horn.SineCount;
    horn.Frequency = 0.0;
    const auto held = samples(10);
    // Exact equality is right, since a step of 0 adds nothing to the phase.
    EXPECT_EQ(horn.SineCount, phase);
    EXPECT_TRUE(std::all_of(held.begin(), held.end(), [&](std::int16_t v) { return v == held[0]; }));
    EXPECT_EQ(held[0], closedFormSample(10, 500.0, 32000.0));
    EXPECT_GT(held[0], before[9]);
}

// The horn on the real engine, on its device without output, advanced by the test.
class HornOnEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = createEngine({.manualClock = clock});
        // ASSERT in SetUp keeps the test body from running on an engine that failed to start. The
        // rate matches the one the horn's samples are computed for, on which the bin numbers below
        // rest.
        ASSERT_TRUE(engine->Init(0, 44100, 0, nullptr, nullptr));
        horn.Frequency = 500.0;
        horn.Amplitude = 32000.0;
    }

    // The FFT of what the engine mixed of the horn's stream in its last 1024 frames.
    std::vector<float> mixedSpectrum()
    {
        std::vector<float> fft(513, 0.0f);
        // The engine returns the bytes it filled: 2048 are 512 floats of four bytes, one fewer
        // than the vector holds.
        EXPECT_EQ(engine->ChannelGetData(horn.SineStream, fft.data(), DATA_FFT1024), 2048);
        return fft;
    }

    // Shared with the engine, so that an Advance in the test moves the very clock the engine mixes
    // by.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<Engine> engine;
    HornState horn;
};

TEST_F(HornOnEngineTest, PressSoundsTheRectifiedSine)
{
    ASSERT_TRUE(HupeAn(*engine, horn));
    ASSERT_NE(horn.SineStream, 0u);
    // Still zero after the press: starting the stream has not yet pulled a sample, so any movement
    // below comes from the clock.
    EXPECT_EQ(horn.SineCount, 0.0);
    EXPECT_EQ(engine->ChannelIsActive(horn.SineStream), ACTIVE_PLAYING);

    ASSERT_TRUE(clock->Advance(8192));
    EXPECT_GT(horn.SineCount, 0.0) << "the engine never asked the horn for samples";
    const auto fft = mixedSpectrum();
    // A full-wave rectified sine of period 88.2 samples: its fundamental at 500 Hz (bins 11-12 of 43.07 Hz), the
    // second harmonic at 1000 Hz about a fifth of it (4/3π against 4/15π), and nothing in between.
    const auto band = [&](int from, int to) { return *std::max_element(fft.begin() + from, fft.begin() + to + 1); };
    const float fundamental = band(11, 12);
    const float second = band(23, 24);
    EXPECT_GT(fundamental, 0.1f);
    // The ratio 4/15π to 4/3π is exactly 0.2. The tolerance allows for both tones lying between
    // bins, at 11.6 and 23.2, which lowers their peaks by different amounts.
    EXPECT_NEAR(second / fundamental, 0.2, 0.06);
    EXPECT_LT(band(16, 19), fundamental * 0.05f);
    // Bins 5 to 7 cover about 215 to 301 Hz. Without the wrap the same phase step would produce a
    // plain sine of 250 Hz, which would show up here.
    EXPECT_LT(band(5, 7), fundamental * 0.05f);
}

TEST_F(HornOnEngineTest, ReleaseFreesTheStreamAndKeepsItsHandle)
{
    ASSERT_TRUE(HupeAn(*engine, horn));
    const Handle stream = horn.SineStream;
    clock->Advance(1024);
    HupeAus(*engine, horn);
    EXPECT_EQ(horn.SineStream, stream);
    EXPECT_NE(engine->ChannelIsActive(stream), ACTIVE_PLAYING);
    // Freeing the handle again has to fail with a handle error; this tells a freed stream from one
    // that was merely stopped.
    EXPECT_FALSE(engine->StreamFree(stream));
    EXPECT_EQ(engine->ErrorGetCode(), ERROR_HANDLE);
    // The phase stays where the freed stream left it.
    const double phase = horn.SineCount;
    clock->Advance(1024);
    // A stream still being mixed would have called the generator and moved the phase.
    EXPECT_EQ(horn.SineCount, phase);
}

TEST_F(HornOnEngineTest, SecondPressWhileSoundingFreesTheFirstStream)
{
    ASSERT_TRUE(HupeAn(*engine, horn));
    const Handle first = horn.SineStream;
    clock->Advance(1024);
    ASSERT_TRUE(HupeAn(*engine, horn));
    const Handle second = horn.SineStream;
    EXPECT_NE(second, first);
    // The first stream had been advancing this same state, so the new press must have reset the
    // phase.
    EXPECT_EQ(horn.SineCount, 0.0);
    EXPECT_NE(engine->ChannelIsActive(first), ACTIVE_PLAYING);
    EXPECT_FALSE(engine->StreamFree(first));
    EXPECT_EQ(engine->ErrorGetCode(), ERROR_HANDLE);
    EXPECT_EQ(engine->ChannelIsActive(second), ACTIVE_PLAYING);

    HupeAus(*engine, horn);
    EXPECT_NE(engine->ChannelIsActive(second), ACTIVE_PLAYING);
}

TEST_F(HornOnEngineTest, EveryPressStartsAtPhaseZero)
{
    ASSERT_TRUE(HupeAn(*engine, horn));
    clock->Advance(1000);
    HupeAus(*engine, horn);
    // Guards the check below: if the phase had not moved, finding zero after the next press would
    // prove nothing.
    ASSERT_NE(horn.SineCount, 0.0);
    ASSERT_TRUE(HupeAn(*engine, horn));
    EXPECT_EQ(horn.SineCount, 0.0);
    HupeAus(*engine, horn);
}

TEST_F(HornOnEngineTest, ReleaseWithoutPressIsRefusedHarmlessly)
{
    HupeAus(*engine, horn);
    EXPECT_EQ(horn.SineStream, 0u);
    // The release reaches the engine even with handle 0 and is refused there. The repeated release
    // and the press that follows show that the refusal leaves the horn usable.
    EXPECT_NE(engine->ErrorGetCode(), OK);
    HupeAus(*engine, horn);
    ASSERT_TRUE(HupeAn(*engine, horn));
    EXPECT_EQ(engine->ChannelIsActive(horn.SineStream), ACTIVE_PLAYING);
}

TEST(HornWithoutDevice, PressFailsAndLeavesTheErrorCode)
{
    // Init is left out on purpose, which is why this test does not use the fixture.
    auto engine = createEngine({.manualClock = std::make_shared<ManualClock>()});
    HornState horn;
    horn.Frequency = 500.0;
    horn.Amplitude = 32000.0;
    EXPECT_FALSE(HupeAn(*engine, horn));
    EXPECT_NE(engine->ErrorGetCode(), OK);
    HupeAus(*engine, horn);
}

// Stands in for the engine where a test needs a failure or an exact call order. Each override must
// match the interface's signature, so a change there stops this class from compiling. Methods
// without a set action return gMock's defaults: false for bool and 0 for handles.
class FakeEngine : public Engine
{
public:
    MOCK_METHOD(std::uint32_t, GetVersion, (), (override));
    MOCK_METHOD(bool, Init, (int, std::uint32_t, std::uint32_t, void*, const void*), (override));
    MOCK_METHOD(int, ErrorGetCode, (), (override));
    MOCK_METHOD(bool, DeviceIsWorking, (int), (override));
    MOCK_METHOD(void, SetDeviceNotify, (DeviceProc, void*), (override));
    MOCK_METHOD(Handle, StreamCreateFile, (bool, const void*, std::uint64_t, std::uint64_t, std::uint32_t), (override));
    MOCK_METHOD(Handle, StreamCreate, (std::uint32_t, std::uint32_t, std::uint32_t, StreamProc, void*), (override));
    MOCK_METHOD(bool, StreamFree, (Handle), (override));
    MOCK_METHOD(Handle, ChannelSetSync, (Handle, std::uint32_t, std::uint64_t, SyncProc, void*), (override));
    MOCK_METHOD(std::uint64_t, ChannelGetLength, (Handle, std::uint32_t), (override));
    MOCK_METHOD(double, ChannelBytes2Seconds, (Handle, std::uint64_t), (override));
    MOCK_METHOD(std::uint64_t, ChannelGetPosition, (Handle, std::uint32_t), (override));
    MOCK_METHOD(bool, ChannelSetPosition, (Handle, std::uint64_t, std::uint32_t), (override));
    MOCK_METHOD(bool, ChannelSetAttribute, (Handle, std::uint32_t, float), (override));
    MOCK_METHOD(bool, ChannelGetAttribute, (Handle, std::uint32_t, float*), (override));
    MOCK_METHOD(bool, ChannelSlideAttribute, (Handle, std::uint32_t, float, std::uint32_t), (override));
    MOCK_METHOD(bool, ChannelPlay, (Handle, bool), (override));
    MOCK_METHOD(std::uint64_t, ChannelStart, (Handle, float, float), (override));
    MOCK_METHOD(bool, ChannelStop, (Handle), (override));
    MOCK_METHOD(std::uint32_t, ChannelIsActive, (Handle), (override));
    MOCK_METHOD(std::int32_t, ChannelGetData, (Handle, void*, std::uint32_t), (override));
    MOCK_METHOD(EngineStats, Stats, (), (override));
    MOCK_METHOD(bool, ChannelAnalyzeLoudness, (Handle), (override));
    MOCK_METHOD(bool, ChannelGetLoudness, (Handle, Loudness*), (override));
    MOCK_METHOD(void, SetLoudnessNotify, (LoudnessProc, void*), (override));
    MOCK_METHOD(bool, GetOutputs, (std::vector<OutputInfo>*), (override));
    MOCK_METHOD(void, SetOutputsNotify, (OutputsProc, void*), (override));
    MOCK_METHOD(bool, SetDeviceOutput, (int, const char*), (override));
    MOCK_METHOD(Handle, StreamCreateCopy, (Handle, int), (override));
};

using ::testing::_;
using ::testing::Return;

TEST(HornOnFailingEngine, PlayRefusedReportsFailureAndReleaseFreesTheUnplayedStream)
{
    ::testing::NiceMock<FakeEngine> engine;
    HornState horn;
    // Fixes what the horn passes on: its rate, the generator as callback, and the address of this
    // very state as user pointer, through which the generator finds its phase.
    EXPECT_CALL(engine, StreamCreate(44100u, 1u, 0u, &MakeSine, &horn)).WillOnce(Return(42));
    EXPECT_CALL(engine, ChannelPlay(42u, false)).WillOnce(Return(false));
    EXPECT_FALSE(HupeAn(engine, horn));
    // The handle is kept although playing failed, because the release needs it to free the stream.
    EXPECT_EQ(horn.SineStream, 42u);

    EXPECT_CALL(engine, StreamFree(42u));
    HupeAus(engine, horn);
}

TEST(HornOnFailingEngine, SecondPressFreesTheSoundingStreamBeforeMakingTheNext)
{
    ::testing::NiceMock<FakeEngine> engine;
    HornState horn;
    // Without this the mock would answer false and both presses would report failure.
    ON_CALL(engine, ChannelPlay(_, _)).WillByDefault(Return(true));
    ::testing::InSequence order;
    EXPECT_CALL(engine, StreamCreate(_, _, _, _, _)).WillOnce(Return(7));
    // Once an expectation exists for StreamFree, a call with another handle fails the test, even
    // on a NiceMock. The first press, with no stream yet, must therefore not free handle 0.
    EXPECT_CALL(engine, StreamFree(7u));
    EXPECT_CALL(engine, StreamCreate(_, _, _, _, _)).WillOnce(Return(8));
    EXPECT_TRUE(HupeAn(engine, horn));
    EXPECT_TRUE(HupeAn(engine, horn));
    EXPECT_EQ(horn.SineStream, 8u);
}

} // namespace
