// Loudness analysis of file streams: EBU Tech 3341 sine cases and true peak, silence, a file too short to gate, mono,
// 44.1 and 48 kHz, MP3; a file changed, gone or on a failing medium after it was loaded; the cache (hit, stale,
// damaged, another file's entry, the key of the bytes measured); and the gain attribute, which never changes under a
// playing stream.
#include "audio/engine/manual_clock.h"
#include "audio/engine/manual_engine.h"
#include "support/medium/fuse_medium.h"

#include <cmath>
#include <condition_variable>
#include <ebur128.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <random>
#include <sys/stat.h>

namespace klangor::audio::test {
namespace {

// Waits for the engine's loudness notifications (they come from its analysis thread).
class LoudnessWaiter
{
public:
    explicit LoudnessWaiter(Engine& engine)
        : engine_(engine)
    {
        engine_.SetLoudnessNotify(&LoudnessWaiter::proc, this);
    }
    ~LoudnessWaiter() { engine_.SetLoudnessNotify(nullptr, nullptr); }

    // The analysis of `stream`, asked for and waited for. A bound, not a pause: it ends as soon as the result is in.
    Loudness measure(Handle stream)
    {
        EXPECT_TRUE(engine_.ChannelAnalyzeLoudness(stream));
        Loudness result;
        std::unique_lock lock(mutex_);
        // The result can be read a moment before its notification has run: both are waited for.
        const bool done = changed_.wait_for(lock, std::chrono::seconds(120), [&] {
            return told_.contains(stream) && engine_.ChannelGetLoudness(stream, &result)
                && result.status != LOUDNESS_PENDING;
        });
        EXPECT_TRUE(done) << "no result";
        // The notification carried the same result.
        EXPECT_EQ(told_[stream].status, result.status);
        EXPECT_EQ(told_[stream].integrated, result.integrated);
        EXPECT_EQ(told_[stream].truePeak, result.truePeak);
        return result;
    }

private:
    static void proc(Handle channel, const Loudness& loudness, void* user)
    {
        auto* self = static_cast<LoudnessWaiter*>(user);
        std::lock_guard lock(self->mutex_);
        self->told_[channel] = loudness;
        self->changed_.notify_all();
    }

    Engine& engine_;
    std::mutex mutex_;
    std::map<Handle, Loudness> told_; // what the notification told, by stream
    std::condition_variable changed_;
};

struct Segment
{
    double seconds;
    double dbfs; // the sine's peak level on each channel; -infinity: silence
};

// A sine at `freq` in segments of given levels, the same on every channel, as float samples.
std::vector<float> tones(const std::vector<Segment>& segments, int rate, int channels, double freq, double phase = 0.0)
{
    std::vector<float> out;
    std::int64_t i = 0;
    for (const Segment& segment : segments) {
        const double amplitude = std::isfinite(segment.dbfs) ? std::pow(10.0, segment.dbfs / 20.0) : 0.0;
        const auto frames = std::llround(segment.seconds * rate);
        for (std::int64_t n = 0; n < frames; ++n, ++i) {
            const auto value = static_cast<float>(
                amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate + phase));
            out.insert(out.end(), static_cast<std::size_t>(channels), value);
        }
    }
    return out;
}

struct AnalysisCase
{
    const char* name;
    std::vector<Segment> segments;
    int rate;
    int channels;
    double freq;
    double phase;
    LoudnessStatus status;
    double integrated; // LUFS, for LOUDNESS_MEASURED
    double integratedTolerance;
    double truePeak; // dBTP
    double peakBelow; // how far below truePeak the measurement may be
    double peakAbove;
    bool mp3 = false;
};

std::ostream& operator<<(std::ostream& out, const AnalysisCase& c)
{
    return out << c.name;
}

class AnalysisTest : public ManualEngineTest, public ::testing::WithParamInterface<AnalysisCase>
{
};

constexpr double kSilence = -HUGE_VAL;
// Tech 3341's tolerance for integrated loudness is ±0.1 LU and for true peak +0.2/-0.4 dB.
constexpr double kLu = 0.1;

TEST_P(AnalysisTest, MeasuresWithinTolerance)
{
    const AnalysisCase& c = GetParam();
    const auto path = dir_ / (std::string(c.name) + (c.mp3 ? ".mp3" : ".wav"));
    const auto samples = tones(c.segments, c.rate, c.channels, c.freq, c.phase);
    if (c.mp3) {
        std::vector<std::int16_t> pcm(samples.size());
        std::transform(samples.begin(), samples.end(), pcm.begin(),
                       [](float v) { return static_cast<std::int16_t>(std::lround(v * 32767.0f)); });
        writeMp3(path, pcm, c.rate, c.channels, true);
    } else {
        writeFloatWav(path, samples, c.rate, c.channels);
    }
    const Handle stream = open(path);
    LoudnessWaiter waiter(*engine_);
    const Loudness result = waiter.measure(stream);
    ASSERT_EQ(result.status, c.status);
    EXPECT_FALSE(result.cached) << "no cache folder given";
    if (c.status == LOUDNESS_MEASURED) {
        EXPECT_NEAR(result.integrated, c.integrated, c.integratedTolerance);
    } else {
        EXPECT_EQ(result.integrated, -HUGE_VAL);
    }
    if (std::isfinite(c.truePeak)) {
        EXPECT_GE(result.truePeak, c.truePeak - c.peakBelow);
        EXPECT_LE(result.truePeak, c.truePeak + c.peakAbove);
    } else {
        EXPECT_EQ(result.truePeak, -HUGE_VAL);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, AnalysisTest,
    ::testing::Values(
        // EBU Tech 3341, cases 1 to 5: 1 kHz stereo sines, with the absolute and the relative gate at work.
        AnalysisCase{"tech3341_1", {{20, -23}}, 48000, 2, 1000, 0, LOUDNESS_MEASURED, -23, kLu, -23, 0.4, 0.2},
        AnalysisCase{"tech3341_2", {{20, -33}}, 48000, 2, 1000, 0, LOUDNESS_MEASURED, -33, kLu, -33, 0.4, 0.2},
        AnalysisCase{"tech3341_3",
                     {{10, -36}, {60, -23}, {10, -36}},
                     48000,
                     2,
                     1000,
                     0,
                     LOUDNESS_MEASURED,
                     -23,
                     kLu,
                     -23,
                     0.4,
                     0.2},
        AnalysisCase{"tech3341_4",
                     {{10, -72}, {10, -36}, {60, -23}, {10, -36}, {10, -72}},
                     48000,
                     2,
                     1000,
                     0,
                     LOUDNESS_MEASURED,
                     -23,
                     kLu,
                     -23,
                     0.4,
                     0.2},
        AnalysisCase{"tech3341_5",
                     {{20, -26}, {20.1, -20}, {20, -26}},
                     48000,
                     2,
                     1000,
                     0,
                     LOUDNESS_MEASURED,
                     -23,
                     kLu,
                     -20,
                     0.4,
                     0.2},
        // A quarter of the sampling rate, 45 degrees off the samples: every sample peak is 3 dB below the true one.
        AnalysisCase{
            "true_peak_48k", {{5, -6}}, 48000, 2, 12000, std::numbers::pi / 4, LOUDNESS_MEASURED, 0, 100, -6, 0.4, 0.2},
        AnalysisCase{
            "true_peak_44k", {{5, -6}}, 44100, 2, 11025, std::numbers::pi / 4, LOUDNESS_MEASURED, 0, 100, -6, 0.4, 0.2},
        AnalysisCase{"stereo_44k", {{10, -23}}, 44100, 2, 1000, 0, LOUDNESS_MEASURED, -23, kLu, -23, 0.4, 0.2},
        // A mono file sounds on both speakers: as loud as the stereo file of the same signal.
        AnalysisCase{"mono_44k", {{10, -23}}, 44100, 1, 1000, 0, LOUDNESS_MEASURED, -23, kLu, -23, 0.4, 0.2},
        AnalysisCase{"mono_48k", {{10, -18}}, 48000, 1, 1000, 0, LOUDNESS_MEASURED, -18, kLu, -18, 0.4, 0.2},
        // LAME gives this pure sine back about 0.45 dB lower (the peak drops with the loudness): what is measured
        // is what the decoder yields, and so what plays.
        AnalysisCase{
            "mp3_128k", {{10, -23}}, 44100, 2, 1000, 0, LOUDNESS_MEASURED, -23.45, 0.2, -23.45, 0.4, 0.3, true},
        AnalysisCase{"silence", {{5, kSilence}}, 44100, 2, 1000, 0, LOUDNESS_SILENT, 0, 0, kSilence, 0, 0},
        // Below the absolute gate: nothing counts.
        AnalysisCase{"below_gate", {{5, -80}}, 44100, 2, 1000, 0, LOUDNESS_SILENT, 0, 0, -80, 0.4, 0.2},
        // Shorter than one 400 ms block: no integrated loudness, but a true peak.
        AnalysisCase{"very_short", {{0.2, -20}}, 44100, 2, 1000, 0, LOUDNESS_TOO_SHORT, 0, 0, -20, 0.4, 0.2}),
    [](const ::testing::TestParamInfo<AnalysisCase>& info) { return std::string(info.param.name); });

using LoudnessTest = ManualEngineTest;

// The engine's own true-peak interpolator against libebur128's, on signals whose peaks fall between the samples:
// noise (gently low-passed, as music is: where the two interpolators' transition bands differ, at the Nyquist
// frequency, any answer is as good as the other) and a chirp up to 0.45 of the sampling rate, at each oversampling
// factor (4x, 2x, none).
TEST_F(LoudnessTest, TruePeakAgreesWithLibebur128)
{
    for (const int rate : {44100, 48000, 96000, 192000}) {
        SCOPED_TRACE(rate);
        std::vector<float> samples;
        std::mt19937 random(static_cast<unsigned>(rate));
        std::normal_distribution<float> noise(0.0f, 0.15f);
        float previous = 0.0f;
        for (int i = 0; i < rate; ++i) {
            const float next = noise(random);
            samples.push_back(0.5f * (previous + next));
            previous = next;
            const double t = static_cast<double>(i) / rate;
            const double chirp = 0.5 * std::sin(2.0 * std::numbers::pi * (100.0 + 0.45 * rate * t / 2.0) * t);
            samples.push_back(static_cast<float>(chirp));
        }
        const auto path = dir_ / ("peaks" + std::to_string(rate) + ".wav");
        writeFloatWav(path, samples, rate, 2);

        ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
        ebur128_add_frames_float(state, samples.data(), samples.size() / 2);
        double left = 0.0;
        double right = 0.0;
        ebur128_true_peak(state, 0, &left);
        ebur128_true_peak(state, 1, &right);
        ebur128_destroy(&state);
        const double reference = 20.0 * std::log10(std::max(left, right));

        LoudnessWaiter waiter(*engine_);
        const Loudness result = waiter.measure(open(path));
        ASSERT_EQ(result.status, LOUDNESS_MEASURED);
        EXPECT_NEAR(result.truePeak, reference, 0.2);
    }
}

// What becomes of a file on its medium after its stream opened it: a file held in memory is measured as it was
// loaded, from the bytes the stream plays; a larger one, read as it plays, is opened and read once more.
enum class AfterLoad {
    Removed,
    NoSoundFile, // overwritten with bytes that are no sound file
    Quieter, // overwritten with the same tone 10 dB quieter, of the same size
};

struct AfterLoadCase
{
    const char* name;
    AfterLoad change;
    std::int64_t wholeFileLimit; // -1: the file is held in memory; 0: it is read as it plays
    LoudnessStatus status;
    ErrorCode error; // for LOUDNESS_FAILED
    double integrated; // for LOUDNESS_MEASURED
    bool playsAsOpened; // the stream's own bytes are untouched by the change
};

std::ostream& operator<<(std::ostream& out, const AfterLoadCase& c)
{
    return out << c.name;
}

class AfterLoadTest : public ManualEngineTest, public ::testing::WithParamInterface<AfterLoadCase>
{
};

TEST_P(AfterLoadTest, MeasuresTheFileAsItsStreamHasIt)
{
    const AfterLoadCase& c = GetParam();
    recreateEngine(c.wholeFileLimit);
    const auto path = dir_ / "tone.wav";
    writeFloatWav(path, tones({{3, -20}}, 44100, 2, 1000), 44100, 2);
    const Handle stream = open(path);
    switch (c.change) {
    case AfterLoad::Removed:
        std::filesystem::remove(path);
        break;
    case AfterLoad::NoSoundFile:
        writeBytes(path, std::vector<std::uint8_t>(5000, 0x5a));
        break;
    case AfterLoad::Quieter:
        writeFloatWav(path, tones({{3, -30}}, 44100, 2, 1000), 44100, 2);
        break;
    }
    LoudnessWaiter waiter(*engine_);
    const Loudness result = waiter.measure(stream);
    ASSERT_EQ(result.status, c.status);
    if (c.status == LOUDNESS_MEASURED) {
        EXPECT_NEAR(result.integrated, c.integrated, kLu);
    } else {
        EXPECT_EQ(result.error, c.error);
    }
    if (c.playsAsOpened) {
        ASSERT_TRUE(engine_->ChannelPlay(stream, false));
        const auto out = advance(4410);
        EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.09f) << "the stream plays from what it opened";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, AfterLoadTest,
    ::testing::Values(AfterLoadCase{"held_removed", AfterLoad::Removed, -1, LOUDNESS_MEASURED, OK, -20, true},
                      AfterLoadCase{"held_no_sound_file", AfterLoad::NoSoundFile, -1, LOUDNESS_MEASURED, OK, -20, true},
                      AfterLoadCase{"held_quieter", AfterLoad::Quieter, -1, LOUDNESS_MEASURED, OK, -20, true},
                      // The stream keeps its removed file open; the analysis finds no file any more.
                      AfterLoadCase{"read_removed", AfterLoad::Removed, 0, LOUDNESS_FAILED, ERROR_FILEOPEN, 0, true},
                      // A file overwritten in place: its stream reads the new bytes too.
                      AfterLoadCase{"read_no_sound_file", AfterLoad::NoSoundFile, 0, LOUDNESS_FAILED, ERROR_FORMAT, 0,
                                    false},
                      AfterLoadCase{"read_quieter", AfterLoad::Quieter, 0, LOUDNESS_MEASURED, OK, -30, false}),
    [](const ::testing::TestParamInfo<AfterLoadCase>& info) { return std::string(info.param.name); });

// A file held in memory is measured without its medium: one that hangs, fails every read or is gone.
TEST_F(LoudnessTest, FileHeldInMemoryIsMeasuredWhateverItsMediumDoes)
{
    const struct
    {
        const char* name;
        const char* rules; // nullptr: the medium is unmounted
    } cases[] = {
        {"hangs", R"({"files": {"jingle.mp3": {"hang_open": true, "hang_after": 0}}})"},
        {"fails", R"({"files": {"jingle.mp3": {"eio_open": true, "eio_after": 0}}})"},
        {"unmounted", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir folder;
        klangor::test::FuseMedium medium(folder.path());
        if (!medium.available()) {
            GTEST_SKIP() << "FUSE cannot be mounted here (/dev/fuse, python3-fusepy)";
        }
        writeMp3(medium.source() / "jingle.mp3", sine(3.0, 44100, 2, 1000.0, 0.5), 44100, 2, true);
        const Handle stream = open(medium.mountPoint() / "jingle.mp3");
        if (c.rules) {
            medium.setRules(c.rules);
        } else {
            ASSERT_TRUE(medium.unmount());
        }
        LoudnessWaiter waiter(*engine_);
        const Loudness result = waiter.measure(stream);
        ASSERT_EQ(result.status, LOUDNESS_MEASURED);
        // A 1 kHz sine peaking at -6 dBFS on both channels measures -6 LUFS; LAME gives it back a little lower.
        EXPECT_NEAR(result.integrated, -6.45, 0.3);
        EXPECT_FALSE(medium.hanging("jingle.mp3")) << "nothing reached the medium";
        EXPECT_TRUE(engine_->StreamFree(stream));
    }
}

TEST_F(LoudnessTest, UserStreamHasNoLoudnessAndUnknownHandlesFail)
{
    const Handle user = engine_->StreamCreate(
        44100, 1, 0, [](Handle, void*, std::uint32_t, void*) -> std::uint32_t { return 0; }, nullptr);
    ASSERT_NE(user, 0u);
    EXPECT_FALSE(engine_->ChannelAnalyzeLoudness(user));
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_NOTAVAIL);
    Loudness result;
    EXPECT_FALSE(engine_->ChannelGetLoudness(12345, &result));
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_HANDLE);
    EXPECT_TRUE(engine_->ChannelGetLoudness(user, &result));
    EXPECT_EQ(result.status, LOUDNESS_NONE);
}

TEST_F(LoudnessTest, StreamFreedWhileAnalysedIsNotReported)
{
    // Long enough that the analysis is still under way when the stream goes; either way nothing is told of it.
    writeWav(dir_ / "long.wav", sine(120.0, 44100, 2, 1000, 0.5), 44100, 2);
    int calls = 0;
    engine_->SetLoudnessNotify([](Handle, const Loudness&, void* user) { ++*static_cast<int*>(user); }, &calls);
    const Handle stream = open(dir_ / "long.wav");
    ASSERT_TRUE(engine_->ChannelAnalyzeLoudness(stream));
    ASSERT_TRUE(engine_->StreamFree(stream));
    engine_.reset(); // ends the analysis thread
    EXPECT_EQ(calls, 0);
}

// The gain is taken at a start from rest: a change while the stream plays waits for its next start.
TEST_F(LoudnessTest, GainMultipliesVolumeAndNeverChangesUnderAPlayingStream)
{
    const auto samples = sine(2.0, 44100, 1, 441.0, 0.25);
    writeWav(dir_ / "tone.wav", samples, 44100, 1);
    const Handle stream = open(dir_ / "tone.wav");
    const float scale = 1.0f / 32768.0f;
    float gain = 0.0f;
    EXPECT_TRUE(engine_->ChannelGetAttribute(stream, ATTRIB_GAIN, &gain));
    EXPECT_EQ(gain, 1.0f);
    ASSERT_TRUE(engine_->ChannelSetAttribute(stream, ATTRIB_VOL, 0.5f));
    ASSERT_TRUE(engine_->ChannelSetAttribute(stream, ATTRIB_GAIN, 2.0f));
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    auto out = advance(1000);
    for (std::size_t i = 0; i < 1000; ++i) {
        ASSERT_FLOAT_EQ(out[2 * i], samples[i] * scale * 0.5f * 2.0f) << "frame " << i;
    }
    ASSERT_TRUE(engine_->ChannelSetAttribute(stream, ATTRIB_GAIN, 0.25f));
    EXPECT_TRUE(engine_->ChannelGetAttribute(stream, ATTRIB_GAIN, &gain));
    EXPECT_EQ(gain, 0.25f);
    out = advance(1000);
    for (std::size_t i = 0; i < 1000; ++i) {
        ASSERT_FLOAT_EQ(out[2 * i], samples[1000 + i] * scale * 0.5f * 2.0f) << "unchanged while it plays";
    }
    ASSERT_TRUE(engine_->ChannelPlay(stream, false)); // a play while it plays is no new start
    out = advance(1000);
    EXPECT_FLOAT_EQ(out[2 * 10], samples[2010] * scale * 0.5f * 2.0f);
    ASSERT_TRUE(engine_->ChannelStop(stream));
    ASSERT_TRUE(engine_->ChannelSetPosition(stream, 0, POS_BYTE));
    ASSERT_TRUE(engine_->ChannelPlay(stream, false));
    out = advance(1000);
    for (std::size_t i = 0; i < 1000; ++i) {
        ASSERT_FLOAT_EQ(out[2 * i], samples[i] * scale * 0.5f * 0.25f) << "the next start takes it";
    }
    EXPECT_FALSE(engine_->ChannelSetAttribute(stream, ATTRIB_GAIN, -1.0f));
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_PARAM);
    EXPECT_FALSE(engine_->ChannelSlideAttribute(stream, ATTRIB_GAIN, 1.0f, 100));
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_ILLTYPE);
}

// The cache: an engine with a cache folder, and a second one (as at the next start) that reads it.
class LoudnessCacheTest : public ::testing::Test
{
protected:
    std::unique_ptr<Engine> makeEngine()
    {
        EngineOptions options;
        options.manualClock = std::make_shared<ManualClock>();
        options.loudnessCacheDir = (dir_ / "cache" / "klangor").string();
        auto engine = createEngine(options);
        EXPECT_TRUE(engine->Init(0, 44100, 0, nullptr, nullptr));
        return engine;
    }

    Loudness measure(const std::filesystem::path& path)
    {
        auto engine = makeEngine();
        const Handle stream = engine->StreamCreateFile(false, path.c_str(), 0, 0, 0);
        EXPECT_NE(stream, 0u);
        LoudnessWaiter waiter(*engine);
        return waiter.measure(stream);
    }

    std::filesystem::path entryFile() const
    {
        const auto folder = dir_ / "cache" / "klangor";
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            return entry.path();
        }
        return {};
    }

    void writeTone(double dbfs) { writeFloatWav(file_, tones({{3, dbfs}}, 44100, 2, 1000), 44100, 2); }

    TempDir dir_;
    const std::filesystem::path file_ = dir_ / "jingle.wav";
};

TEST_F(LoudnessCacheTest, SecondStartTakesTheResultFromTheCache)
{
    writeTone(-20);
    const Loudness first = measure(file_);
    ASSERT_EQ(first.status, LOUDNESS_MEASURED);
    EXPECT_FALSE(first.cached);
    const Loudness second = measure(file_);
    EXPECT_TRUE(second.cached);
    EXPECT_EQ(second.status, first.status);
    EXPECT_EQ(second.integrated, first.integrated) << "kept exactly";
    EXPECT_EQ(second.truePeak, first.truePeak);
}

TEST_F(LoudnessCacheTest, SilentResultIsCachedToo)
{
    writeTone(kSilence);
    EXPECT_EQ(measure(file_).status, LOUDNESS_SILENT);
    const Loudness again = measure(file_);
    EXPECT_TRUE(again.cached);
    EXPECT_EQ(again.status, LOUDNESS_SILENT);
    EXPECT_EQ(again.truePeak, -HUGE_VAL);
}

TEST_F(LoudnessCacheTest, ChangedFileIsMeasuredAgain)
{
    writeTone(-20);
    const Loudness before = measure(file_);
    // The same size; only the content and the modification time differ.
    writeTone(-30);
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    const Loudness after = measure(file_);
    EXPECT_FALSE(after.cached);
    EXPECT_NEAR(after.integrated, before.integrated - 10.0, 0.1);
    EXPECT_TRUE(measure(file_).cached) << "the new result replaced the old";
}

// A file held in memory and changed on its medium before it is measured: the result is the loaded file's, kept under
// the loaded file's key, so the next start, which loads the changed file, measures that one.
TEST_F(LoudnessCacheTest, FileChangedAfterLoadingIsKeptUnderTheKeyItWasLoadedWith)
{
    writeTone(-20);
    auto engine = makeEngine();
    const Handle stream = engine->StreamCreateFile(false, file_.c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u);
    writeTone(-30);
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    const Loudness loaded = [&] {
        LoudnessWaiter waiter(*engine);
        return waiter.measure(stream);
    }();
    engine.reset();
    EXPECT_FALSE(loaded.cached);
    EXPECT_NEAR(loaded.integrated, -20, kLu);
    const Loudness changed = measure(file_);
    EXPECT_FALSE(changed.cached);
    EXPECT_NEAR(changed.integrated, -30, kLu);
    const Loudness again = measure(file_);
    EXPECT_TRUE(again.cached);
    EXPECT_EQ(again.integrated, changed.integrated);
}

TEST_F(LoudnessCacheTest, DamagedOrForeignEntryIsIgnoredAndRewritten)
{
    writeTone(-20);
    const Loudness good = measure(file_);
    const auto entry = entryFile();
    ASSERT_FALSE(entry.empty());
    const std::string original = [&] {
        std::ifstream in(entry, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();

    const auto numberAt = original.find("integrated ") + 11;
    std::string otherPath = original;
    otherPath.replace(otherPath.rfind('/'), 1, "/x");
    const std::vector<std::string> damaged{
        "",
        original.substr(0, original.size() / 2), // cut short
        std::string(original).replace(numberAt, 3, "abc"), // a number that is none
        std::string(original).replace(numberAt, 1, "+"), // a number written otherwise
        std::string(original).replace(original.find("measured"), 8, "measures"),
        std::string(original).replace(original.find("integrated "), 0, "integrated nan\n"),
        original + "more\n",
        otherPath, // another file's entry (a name the hash shares)
        std::string(9000, 'k'),
        "klangor-loudness 2\n" + original.substr(original.find('\n') + 1), // another version
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        writeBytes(entry, std::vector<std::uint8_t>(damaged[i].begin(), damaged[i].end()));
        const Loudness measured = measure(file_);
        EXPECT_FALSE(measured.cached);
        EXPECT_EQ(measured.integrated, good.integrated);
        const auto rewritten = readBytes(entry);
        EXPECT_EQ(std::string(rewritten.begin(), rewritten.end()), original);
    }
}

TEST_F(LoudnessCacheTest, CacheFolderThatCannotBeMadeOnlyCostsTheCache)
{
    writeTone(-20);
    // A file where the folder should be.
    writeBytes(dir_ / "cache", {1, 2, 3});
    const Loudness result = measure(file_);
    EXPECT_EQ(result.status, LOUDNESS_MEASURED);
    EXPECT_FALSE(measure(file_).cached);
}

} // namespace
} // namespace klangor::audio::test
