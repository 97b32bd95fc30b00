// Device 1 for real: the engine plays as a client of a PulseAudio server into its null sink, and parec reads the
// tone back from the sink's monitor. Needs the servers scripts/test-servers starts; the test of a lost server runs
// a private PulseAudio of its own, which it stops and starts again.
#include "audio/engine/engine.h"
#include "support/sounds/sound_files.h"
#include "support/soundserver/sound_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <numbers>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// libpulse's main loop waits in ppoll(). This one fails the next waits of the engine's output thread while a test
// asks for it (the test program exports it, so libpulse calls it instead of the C library's).
std::atomic<int> failOutputWaits{0};

extern "C" int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask)
{
    using Ppoll = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
    static const auto real = reinterpret_cast<Ppoll>(::dlsym(RTLD_NEXT, "ppoll"));
    char name[16] = "";
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    if (std::strcmp(name, "klangor-output") == 0 && failOutputWaits.load() > 0) {
        failOutputWaits.fetch_sub(1);
        errno = ENOMEM;
        return -1;
    }
    return real(fds, count, timeout, mask);
}

namespace klangor::audio::test {
namespace {

using klangor::test::NullSink;
using klangor::test::OwnSoundServer;
using klangor::test::PrivateSoundServer;
using klangor::test::ScopedEnv;

// Records a sink's monitor (the test servers' null sink unless named) as 16-bit mono at 44.1 kHz until stopped.
class MonitorRecorder
{
public:
    explicit MonitorRecorder(const std::string& source = "klangor_null.monitor")
    {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execlp("parec", "parec", "-d", source.c_str(), "--raw", "--format=s16le", "--channels=1", "--rate=44100",
                     "--latency-msec=10", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] {
            std::int16_t buffer[4096];
            ssize_t n;
            while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
                samples_.insert(samples_.end(), buffer, buffer + n / 2);
                arrivals_.emplace_back(samples_.size(), std::chrono::steady_clock::now());
                receiving_.store(true);
            }
        });
    }

    ~MonitorRecorder() { stop(); }

    // Whether parec delivered its first samples within `limit`: from then on the monitor is recorded.
    bool waitUntilReceiving(std::chrono::milliseconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!receiving_.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return receiving_.load();
    }

    const std::vector<std::int16_t>& stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (reader_.joinable()) {
            reader_.join();
            ::close(fd_);
        }
        return samples_;
    }

    // After stop(): when sample `index` reached the monitor, from the block that came in soonest after its last
    // sample was played (each block's last sample was played no later than the block came in).
    std::chrono::steady_clock::time_point timeOfSample(std::size_t index) const
    {
        auto start = std::chrono::steady_clock::time_point::max();
        for (const auto& [count, time] : arrivals_) {
            start = std::min(start, time - samplesToDuration(count));
        }
        return start + samplesToDuration(index);
    }

private:
    static std::chrono::steady_clock::duration samplesToDuration(std::size_t samples)
    {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(static_cast<double>(samples) / 44100.0));
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::vector<std::int16_t> samples_;
    std::vector<std::pair<std::size_t, std::chrono::steady_clock::time_point>> arrivals_; // samples so far, when
    std::atomic<bool> receiving_{false};
};

// Power of `freq` in `samples` (Goertzel), normalised so a full-scale sine gives about 0.25.
double tonePower(const std::vector<std::int16_t>& samples, double freq)
{
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * freq / 44100.0);
    double s1 = 0;
    double s2 = 0;
    for (const std::int16_t sample : samples) {
        const double s0 = sample / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = static_cast<double>(samples.size());
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (n * n);
}

// Polls until `done`, at most 10 s: for what a sound server, another process, does in its own time.
template <typename Done> bool pollUntil(Done&& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Whether a PulseAudio server answers; false skips the test, unless the test script started the servers.
bool soundServerAnswers()
{
    return std::system("pactl info >/dev/null 2>&1") == 0;
}

#define REQUIRE_SOUND_SERVER()                                                                                         \
    if (!soundServerAnswers()) {                                                                                       \
        if (std::getenv("KLANGOR_TEST_SERVERS_REQUIRED")) {                                                            \
            FAIL() << "no PulseAudio server reachable";                                                                \
        }                                                                                                              \
        GTEST_SKIP() << "no PulseAudio server reachable (scripts/test-servers start)";                                 \
    }

// What the engine's device notification said, for a test to wait on.
class DeviceEvents
{
public:
    static void proc(int device, bool working, void* user)
    {
        auto* self = static_cast<DeviceEvents*>(user);
        std::lock_guard lock(self->mutex_);
        self->events_.emplace_back(device, working);
        self->changed_.notify_all();
    }

    // Waits (bounded) for the notification number `index` (from 0) and returns it.
    std::optional<std::pair<int, bool>> waitFor(std::size_t index)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() > index; })) {
            return std::nullopt;
        }
        return events_[index];
    }
    std::size_t count()
    {
        std::lock_guard lock(mutex_);
        return events_.size();
    }
    // Waits (bounded) until the last word on `device` is `working`.
    bool waitUntilLast(int device, bool working)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            const auto last = std::find_if(events_.rbegin(), events_.rend(),
                                           [&](const auto& event) { return event.first == device; });
            return last != events_.rend() && last->second == working;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<int, bool>> events_;
};

// Plays `stream` from its start while the monitor is recorded, until it ends; the recording.
std::vector<std::int16_t> playAndRecord(Engine& engine, Handle stream, std::atomic<int>& ends)
{
    MonitorRecorder recorder;
    EXPECT_TRUE(recorder.waitUntilReceiving(std::chrono::seconds(10))) << "parec records the sink's monitor";
    const int before = ends.load();
    EXPECT_TRUE(engine.ChannelPlay(stream, true)) << "error " << engine.ErrorGetCode();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ends.load() == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return recorder.stop();
}

TEST(EngineOutput, PlaysAToneIntoThePulseAudioNullSink)
{
    REQUIRE_SOUND_SERVER();
    TempDir dir;
    writeWav(dir / "tone.wav", sine(1.0, 44100, 2, 1000.0, 0.5), 44100, 2);

    auto engine = createEngine();
    ASSERT_TRUE(engine->Init(0, 44100, 0, nullptr, nullptr));
    ASSERT_TRUE(engine->Init(1, 44100, 0, nullptr, nullptr)) << "error " << engine->ErrorGetCode();
    const Handle stream = engine->StreamCreateFile(false, (dir / "tone.wav").c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u);

    struct Ended
    {
        std::atomic<int> count{0};
        std::atomic<bool> onCaller{false};
        std::thread::id caller = std::this_thread::get_id();
    } ended;
    engine->ChannelSetSync(
        stream, SYNC_END, 0,
        [](Handle, Handle, std::uint32_t, std::uint64_t, void* user) {
            auto* e = static_cast<Ended*>(user);
            e->onCaller.store(std::this_thread::get_id() == e->caller);
            e->count.fetch_add(1);
        },
        &ended);

    const std::vector<std::int16_t> captured = playAndRecord(*engine, stream, ended.count);

    EXPECT_EQ(ended.count.load(), 1);
    EXPECT_FALSE(ended.onCaller.load()) << "end notifications run on the engine's dispatcher";
    ASSERT_GT(captured.size(), 44100u);
    const double tone = tonePower(captured, 1000.0);
    const double elsewhere = tonePower(captured, 1500.0);
    EXPECT_GT(tone, 0.01) << "the tone reached the sink's monitor";
    EXPECT_GT(tone, 100 * elsewhere);
    const EngineStats stats = engine->Stats();
    EXPECT_EQ(stats.bufferUnderruns, 0u);
}

// A stop is heard at once, not behind what the output keeps buffered (40 ms): the server's queue is written anew.
TEST(EngineOutput, AStopFallsSilentWithinTwentyMilliseconds)
{
    REQUIRE_SOUND_SERVER();
    const ScopedEnv kind("KLANGOR_AUDIO_OUTPUT", "pulse");
    TempDir dir;
    writeWav(dir / "long.wav", sine(5.0, 44100, 2, 1000.0, 0.5), 44100, 2);
    auto engine = createEngine();
    ASSERT_TRUE(engine->Init(1, 44100, 0, nullptr, nullptr)) << "error " << engine->ErrorGetCode();
    const Handle stream = engine->StreamCreateFile(false, (dir / "long.wav").c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u);

    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.waitUntilReceiving(std::chrono::seconds(10))) << "parec records the sink's monitor";
    ASSERT_TRUE(engine->ChannelPlay(stream, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine->ChannelStop(stream));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<std::int16_t>& captured = recorder.stop();

    auto loud = [](std::int16_t s) { return std::abs(s) > 2; };
    const auto first = std::find_if(captured.begin(), captured.end(), loud);
    const auto last = std::find_if(captured.rbegin(), captured.rend(), loud);
    ASSERT_NE(first, captured.end()) << "the tone reached the sink";
    EXPECT_GT(captured.rend() - last - (first - captured.begin()), 44100 * 4 / 10) << "the tone sounded until the stop";
    // The monitor's time line runs early rather than late by what the null sink renders ahead: a bound, not a figure
    // (the benchmark has those).
    const auto silent = recorder.timeOfSample(static_cast<std::size_t>(captured.rend() - last));
    const double afterStop = std::chrono::duration<double, std::milli>(silent - stopped).count();
    std::cout << "silent " << afterStop << " ms after the stop\n";
    EXPECT_LT(afterStop, 20.0);
}

// Rewriting what the server holds splices the new frames in exactly where the old ones stop: a steady tone under
// many commands (a volume set to what it is, each rewinding the output) arrives without a seam.
TEST(EngineOutput, RewritesLeaveNoSeam)
{
    REQUIRE_SOUND_SERVER();
    const ScopedEnv kind("KLANGOR_AUDIO_OUTPUT", "pulse");
    TempDir dir;
    writeWav(dir / "long.wav", sine(5.0, 44100, 2, 1000.0, 0.5), 44100, 2);
    auto engine = createEngine();
    ASSERT_TRUE(engine->Init(1, 44100, 0, nullptr, nullptr)) << "error " << engine->ErrorGetCode();
    const Handle stream = engine->StreamCreateFile(false, (dir / "long.wav").c_str(), 0, 0, 0);
    ASSERT_NE(stream, 0u);

    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.waitUntilReceiving(std::chrono::seconds(10))) << "parec records the sink's monitor";
    ASSERT_TRUE(engine->ChannelPlay(stream, false));
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(37));
        ASSERT_TRUE(engine->ChannelSetAttribute(stream, ATTRIB_VOL, 1.0f));
    }
    ASSERT_TRUE(engine->ChannelStop(stream));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<std::int16_t>& captured = recorder.stop();

    // Within the tone a sine's second difference stays below amplitude x (2 pi f / rate)^2, about 330 here; a seam
    // (a jump, a repeat, a gap) breaks it.
    auto loud = [](std::int16_t s) { return std::abs(s) > 2; };
    const auto first = std::find_if(captured.begin(), captured.end(), loud) - captured.begin();
    const auto last = captured.rend() - std::find_if(captured.rbegin(), captured.rend(), loud);
    ASSERT_GT(last - first, 44100) << "the tone sounded";
    int seams = 0;
    for (auto i = first + 100; i < last - 100; ++i) {
        seams += std::abs(captured[i + 1] - 2 * captured[i] + captured[i - 1]) > 1500 ? 1 : 0;
    }
    EXPECT_EQ(seams, 0);
}

// Between the first and the last sound: how long that is and its longest run of digital silence, in samples.
struct SoundSpan
{
    std::size_t length = 0;
    std::size_t longestSilence = 0;
};

SoundSpan soundSpan(const std::vector<std::int16_t>& samples)
{
    auto loud = [](std::int16_t s) { return std::abs(static_cast<int>(s)) > 2; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    SoundSpan span;
    span.length = first < last ? static_cast<std::size_t>(last - first) : 0;
    std::size_t run = 0;
    for (auto it = first; it < last; ++it) {
        run = loud(*it) ? 0 : run + 1;
        span.longestSilence = std::max(span.longestSilence, run);
    }
    return span;
}

// A tone whose mixing holds up the output thread once, as a machine too busy to run it would.
struct LateTone
{
    static constexpr std::uint32_t lateAt = 22050; // frames
    static constexpr auto lateBy = std::chrono::milliseconds(150);
    std::uint32_t frames = 0;

    static std::uint32_t proc(Handle, void* buffer, std::uint32_t length, void* user)
    {
        auto* self = static_cast<LateTone*>(user);
        auto* out = static_cast<std::int16_t*>(buffer);
        const std::uint32_t count = length / 2;
        for (std::uint32_t i = 0; i < count; ++i, ++self->frames) {
            out[i]
                = static_cast<std::int16_t>(16000 * std::sin(2.0 * std::numbers::pi * 1000.0 * self->frames / 44100));
        }
        if (self->frames >= lateAt && self->frames - count < lateAt) {
            std::this_thread::sleep_for(lateBy);
        }
        return length;
    }
};

// Running dry never pauses the stream: a late output costs the samples that were late, not a stall of seconds
// while the server buffers up again.
TEST(EngineOutput, ALateOutputCostsOnlyTheLateSamples)
{
    REQUIRE_SOUND_SERVER();
    const ScopedEnv kind("KLANGOR_AUDIO_OUTPUT", "pulse");
    auto engine = createEngine();
    ASSERT_TRUE(engine->Init(1, 44100, 0, nullptr, nullptr)) << "error " << engine->ErrorGetCode();
    LateTone tone;
    const Handle stream = engine->StreamCreate(44100, 1, 0, &LateTone::proc, &tone);
    ASSERT_NE(stream, 0u);

    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.waitUntilReceiving(std::chrono::seconds(10))) << "parec records the sink's monitor";
    ASSERT_TRUE(engine->ChannelPlay(stream, false));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    engine->StreamFree(stream);
    const std::vector<std::int16_t>& captured = recorder.stop();

    ASSERT_GT(tone.frames, LateTone::lateAt) << "the late block was mixed";
    const SoundSpan span = soundSpan(captured);
    // The hold-up itself is 150 ms; a re-buffering stall would be seconds. The margins are for a busy machine.
    EXPECT_GT(span.length, 44100u * 3 / 2) << "the tone went on after the hold-up";
    EXPECT_LT(1000.0 * static_cast<double>(span.longestSilence) / 44100, 500.0);
    EXPECT_GT(tonePower(captured, 1000.0), 0.01);
}

// The server goes away in the middle of a play and comes back: the engine says so both times, refuses plays in
// between, takes other calls as usual, and sounds again once the server is back, without being opened again. Both
// kinds of output: the server's own protocol, and PortAudio through ALSA's plugin for the server (the same as an
// ALSA device that is unplugged and plugged in again).
class LostServerTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(LostServerTest, IsReportedAndTheOutputComesBackWithIt)
{
    REQUIRE_SOUND_SERVER();
    TempDir dir;
    writeWav(dir / "tone.wav", sine(1.0, 44100, 2, 1000.0, 0.5), 44100, 2);
    writeWav(dir / "long.wav", sine(20.0, 44100, 2, 1000.0, 0.5), 44100, 2);
    OwnSoundServer sound(dir.path());
    ASSERT_NO_FATAL_FAILURE(sound.start(GetParam()));
    PrivateSoundServer& server = sound.server();

    auto engine = createEngine();
    ASSERT_TRUE(engine->Init(0, 44100, 0, nullptr, nullptr));
    ASSERT_TRUE(engine->Init(1, 44100, 0, nullptr, nullptr)) << "error " << engine->ErrorGetCode();
    DeviceEvents events;
    engine->SetDeviceNotify(&DeviceEvents::proc, &events);
    const Handle tone = engine->StreamCreateFile(false, (dir / "tone.wav").c_str(), 0, 0, 0);
    const Handle jingle = engine->StreamCreateFile(false, (dir / "long.wav").c_str(), 0, 0, 0);
    ASSERT_NE(tone, 0u);
    ASSERT_NE(jingle, 0u);
    std::atomic<int> ends{0};
    engine->ChannelSetSync(
        tone, SYNC_END, 0,
        [](Handle, Handle, std::uint32_t, std::uint64_t, void* user) { ++*static_cast<std::atomic<int>*>(user); },
        &ends);

    ASSERT_TRUE(engine->ChannelPlay(jingle, false));
    server.stop();
    EXPECT_EQ(events.waitFor(0), std::make_pair(1, false));
    EXPECT_FALSE(engine->ChannelPlay(tone, false));
    EXPECT_EQ(engine->ErrorGetCode(), ERROR_DEVICE_LOST);
    // The stream that played is stopped and freed as a program does it; a new one can be made meanwhile.
    EXPECT_TRUE(engine->ChannelStop(jingle));
    EXPECT_TRUE(engine->StreamFree(jingle));
    const Handle other = engine->StreamCreateFile(false, (dir / "tone.wav").c_str(), 0, 0, 0);
    EXPECT_NE(other, 0u);
    EXPECT_TRUE(engine->StreamFree(other));
    EXPECT_EQ(events.count(), 1u) << "one loss, one report";

    ASSERT_TRUE(server.start());
    EXPECT_EQ(events.waitFor(1), std::make_pair(1, true));
    const std::vector<std::int16_t> captured = playAndRecord(*engine, tone, ends);
    EXPECT_EQ(ends.load(), 1);
    EXPECT_GT(tonePower(captured, 1000.0), 0.01) << "the tone reached the sink again";
    engine->SetDeviceNotify(nullptr, nullptr);
}

// The output's main loop fails to wait for its events (its poll fails): the device goes as it does when the server
// goes, says so, and comes back by itself.
TEST(EngineOutput, AFailedMainLoopRecoversAsFromALostServer)
{
    REQUIRE_SOUND_SERVER();
    TempDir dir;
    writeWav(dir / "tone.wav", sine(1.0, 44100, 2, 1000.0, 0.5), 44100, 2);
    const ScopedEnv kind("KLANGOR_AUDIO_OUTPUT", "pulse");
    auto engine = createEngine();
    ASSERT_TRUE(engine->Init(1, 44100, 0, nullptr, nullptr)) << "error " << engine->ErrorGetCode();
    DeviceEvents events;
    engine->SetDeviceNotify(&DeviceEvents::proc, &events);
    const Handle tone = engine->StreamCreateFile(false, (dir / "tone.wav").c_str(), 0, 0, 0);
    ASSERT_NE(tone, 0u);
    std::atomic<int> ends{0};
    engine->ChannelSetSync(
        tone, SYNC_END, 0,
        [](Handle, Handle, std::uint32_t, std::uint64_t, void* user) { ++*static_cast<std::atomic<int>*>(user); },
        &ends);

    failOutputWaits.store(1);
    EXPECT_EQ(events.waitFor(0), std::make_pair(1, false));
    EXPECT_EQ(events.waitFor(1), std::make_pair(1, true));
    EXPECT_EQ(failOutputWaits.load(), 0);
    const std::vector<std::int16_t> captured = playAndRecord(*engine, tone, ends);
    EXPECT_EQ(ends.load(), 1);
    EXPECT_GT(tonePower(captured, 1000.0), 0.01) << "the tone reached the sink";
    engine->SetDeviceNotify(nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LostServerTest, ::testing::Values("pulse", "portaudio"),
                         [](const auto& info) { return std::string(info.param); });

std::string commandOutput(const char* command)
{
    std::string output;
    if (FILE* pipe = ::popen(command, "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, n);
        }
        ::pclose(pipe);
    }
    return output;
}

struct OutputKindCase
{
    const char* forced; // KLANGOR_AUDIO_OUTPUT, "" for none
    const char* client; // the application name the server shows for the engine's stream
};

// What ctest lists for a case.
void PrintTo(const OutputKindCase& c, std::ostream* os)
{
    *os << (*c.forced ? c.forced : "automatic");
}

class OutputKindTest : public ::testing::TestWithParam<OutputKindCase>
{
};

TEST_P(OutputKindTest, TheServersOwnProtocolIsChosenUnlessTheEnvironmentSaysOtherwise)
{
    REQUIRE_SOUND_SERVER();
    const ScopedEnv kind("KLANGOR_AUDIO_OUTPUT", GetParam().forced);
    auto engine = createEngine();
    ASSERT_TRUE(engine->Init(1, 44100, 0, nullptr, nullptr)) << "error " << engine->ErrorGetCode();
    const std::string clients = commandOutput("pactl list sink-inputs");
    EXPECT_NE(clients.find(std::string("application.name = \"") + GetParam().client), std::string::npos) << clients;
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutputKindTest,
                         ::testing::Values(OutputKindCase{"", "Klangor"}, OutputKindCase{"pulse", "Klangor"},
                                           OutputKindCase{"portaudio", "ALSA plug-in"}),
                         [](const auto& info) { return *info.param.forced ? info.param.forced : "automatic"; });

class NoServerTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(NoServerTest, DeviceOneFailsWithAnErrorCode)
{
    // ALSA's default goes to PulseAudio only while one runs; pointing it at a socket that does not exist leaves
    // nothing that can play.
    const ScopedEnv pulse("PULSE_SERVER", "unix:/nonexistent/klangor/native");
    const ScopedEnv kind("KLANGOR_AUDIO_OUTPUT", GetParam());
    auto engine = createEngine();
    const bool opened = engine->Init(1, 44100, 0, nullptr, nullptr);
    const int error = engine->ErrorGetCode();
    if (opened) {
        GTEST_SKIP() << "this machine has an output device besides PulseAudio";
    }
    EXPECT_EQ(error, ERROR_DRIVER);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NoServerTest, ::testing::Values("", "pulse", "portaudio"),
                         [](const auto& info) { return *info.param ? info.param : "automatic"; });

// Told of the outputs, the console asks for the list at once, on the notifying thread. With no server's socket at all
// the first try fails on the spot: that news must not come on the thread that is making the outputs' monitor (it
// holds a lock that asking for the list takes), or the program hangs at start.
TEST(EngineOutputs, AListenerThatAsksForTheListAtOnceIsToldWithoutAServerToo)
{
    const ScopedEnv pulse("PULSE_SERVER", "unix:/nonexistent/klangor/native");
    auto engine = createEngine();
    struct Asker
    {
        Engine* engine = nullptr;
        std::mutex mutex;
        std::condition_variable told;
        std::optional<int> error; // of the listener's own call for the list
        static void proc(void* user)
        {
            auto* self = static_cast<Asker*>(user);
            std::vector<OutputInfo> outputs;
            const bool listed = self->engine->GetOutputs(&outputs);
            std::lock_guard lock(self->mutex);
            self->error = listed ? OK : self->engine->ErrorGetCode();
            self->told.notify_all();
        }
    } asker;
    asker.engine = engine.get();
    engine->SetOutputsNotify(&Asker::proc, &asker);
    {
        std::unique_lock lock(asker.mutex);
        ASSERT_TRUE(asker.told.wait_for(lock, std::chrono::seconds(10), [&] { return asker.error.has_value(); }));
        EXPECT_EQ(*asker.error, ERROR_DRIVER) << "no server: no list";
    }
    std::vector<OutputInfo> outputs;
    EXPECT_FALSE(engine->GetOutputs(&outputs));
    engine->SetOutputsNotify(nullptr, nullptr);
}

// What the output list notification said, for a test to wait on.
class OutputEvents
{
public:
    static void proc(void* user)
    {
        auto* self = static_cast<OutputEvents*>(user);
        std::lock_guard lock(self->mutex_);
        ++self->count_;
        self->changed_.notify_all();
    }

    // Waits (bounded) until `engine` lists an output named `name` (or, with `present` false, none).
    bool waitForOutput(Engine& engine, const std::string& name, bool present, OutputInfo* found = nullptr)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (true) {
            int seen = 0;
            {
                std::lock_guard lock(mutex_);
                seen = count_;
            }
            std::vector<OutputInfo> outputs;
            engine.GetOutputs(&outputs);
            const auto it = std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o.name == name; });
            if ((it != outputs.end()) == present) {
                if (found && it != outputs.end()) {
                    *found = *it;
                }
                return true;
            }
            std::unique_lock lock(mutex_);
            if (!changed_.wait_until(lock, deadline, [&] { return count_ != seen; })) {
                return false;
            }
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// A private server with the hall's and the headphones' outputs besides its default null sink.
class TwoOutputsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_SOUND_SERVER();
        ASSERT_NO_FATAL_FAILURE(sound_.start());
        if (IsSkipped()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(sound_.plugHallAndPhones());
        writeWav(dir_ / "low.wav", sine(1.5, 44100, 2, 1000.0, 0.5), 44100, 2);
        writeWav(dir_ / "high.wav", sine(1.5, 44100, 2, 1500.0, 0.5), 44100, 2);
        writeWav(dir_ / "long.wav", sine(20.0, 44100, 2, 1000.0, 0.5), 44100, 2);
        engine_ = createEngine();
    }
    void TearDown() override
    {
        if (engine_) {
            engine_->SetDeviceNotify(nullptr, nullptr);
            engine_->SetOutputsNotify(nullptr, nullptr);
        }
        engine_.reset();
    }

    Handle open(const char* name)
    {
        const Handle stream = engine_->StreamCreateFile(false, (dir_ / name).c_str(), 0, 0, 0);
        EXPECT_NE(stream, 0u) << name << " error " << engine_->ErrorGetCode();
        return stream;
    }

    TempDir dir_;
    OwnSoundServer sound_{dir_.path()};
    std::unique_ptr<Engine> engine_;
};

// Records the hall's, the headphones' and the default sink's monitors at once for `seconds`.
struct ThreeMonitors
{
    MonitorRecorder hall{"klangor_hall.monitor"};
    MonitorRecorder phones{"klangor_phones.monitor"};
    MonitorRecorder fallback{"klangor_null.monitor"};

    bool receiving()
    {
        const auto limit = std::chrono::seconds(10);
        return hall.waitUntilReceiving(limit) && phones.waitUntilReceiving(limit) && fallback.waitUntilReceiving(limit);
    }
};

// Plays `hall` on device 1 and a copy of `prelisten` on device 2, and checks that each sounds on its own output only.
void expectEachOnItsOwnOutput(Engine& engine, Handle hall, Handle prelisten)
{
    const Handle copy = engine.StreamCreateCopy(prelisten, 2);
    ASSERT_NE(copy, 0u) << engine.ErrorGetCode();
    ThreeMonitors monitors;
    ASSERT_TRUE(monitors.receiving());
    ASSERT_TRUE(engine.ChannelPlay(hall, false));
    ASSERT_TRUE(engine.ChannelPlay(copy, false));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const auto hallHeard = monitors.hall.stop();
    const auto phones = monitors.phones.stop();
    const auto fallback = monitors.fallback.stop();
    EXPECT_GT(tonePower(hallHeard, 1000.0), 0.01) << "the hall's tone in the hall";
    EXPECT_LT(tonePower(hallHeard, 1500.0), 1e-6) << "nothing of the pre-listen in the hall";
    EXPECT_GT(tonePower(phones, 1500.0), 0.01) << "the pre-listen in the headphones";
    EXPECT_LT(tonePower(phones, 1000.0), 1e-6) << "nothing of the hall in the headphones";
    EXPECT_LT(tonePower(fallback, 1000.0) + tonePower(fallback, 1500.0), 1e-6) << "nothing on the default output";
}

TEST_F(TwoOutputsTest, EachDevicePlaysOnItsChosenOutputOnly)
{
    ASSERT_TRUE(engine_->SetDeviceOutput(1, "klangor_hall"));
    ASSERT_TRUE(engine_->SetDeviceOutput(2, "klangor_phones"));
    ASSERT_TRUE(engine_->Init(0, 44100, 0, nullptr, nullptr));
    ASSERT_TRUE(engine_->Init(1, 44100, 0, nullptr, nullptr)) << "error " << engine_->ErrorGetCode();
    ASSERT_TRUE(engine_->Init(2, 44100, 0, nullptr, nullptr)) << "error " << engine_->ErrorGetCode();
    expectEachOnItsOwnOutput(*engine_, open("low.wav"), open("high.wav"));
}

// The server hangs while the program starts: it has taken the connections but answers none. The devices open
// without waiting for it, and once it answers, each plays on the output chosen for it, neither on the default.
TEST_F(TwoOutputsTest, AServerStalledAtTheStartIsTheServerOnceItAnswers)
{
    DeviceEvents devices;
    engine_->SetDeviceNotify(&DeviceEvents::proc, &devices);
    OutputEvents outputs;
    engine_->SetOutputsNotify(&OutputEvents::proc, &outputs);
    ASSERT_TRUE(outputs.waitForOutput(*engine_, "klangor_hall", true));
    sound_.server().stall();
    ASSERT_TRUE(engine_->SetDeviceOutput(1, "klangor_hall"));
    ASSERT_TRUE(engine_->SetDeviceOutput(2, "klangor_phones"));
    ASSERT_TRUE(engine_->Init(0, 44100, 0, nullptr, nullptr));
    const bool hallOpened = engine_->Init(1, 44100, 0, nullptr, nullptr);
    const bool phonesOpened = engine_->Init(2, 44100, 0, nullptr, nullptr);
    const bool hallWorking = engine_->DeviceIsWorking(1);
    const Handle low = open("low.wav");
    const bool played = engine_->ChannelPlay(low, false);
    const int playError = engine_->ErrorGetCode();
    sound_.server().resume();

    ASSERT_TRUE(hallOpened && phonesOpened) << "a server that hangs is still the server";
    EXPECT_FALSE(hallWorking);
    EXPECT_FALSE(played);
    EXPECT_EQ(playError, ERROR_DEVICE_LOST);
    EXPECT_TRUE(devices.waitUntilLast(1, true) && devices.waitUntilLast(2, true)) << "both work once it answers";
    EXPECT_TRUE(engine_->DeviceIsWorking(1));
    expectEachOnItsOwnOutput(*engine_, low, open("high.wav"));
}

// The outputs' list of a server that hangs from the start: no list and no wait, and the list once it answers.
TEST_F(TwoOutputsTest, TheListOfAServerThatHangsFollowsItsAnswer)
{
    sound_.server().stall();
    std::vector<OutputInfo> listed;
    const bool gotList = engine_->GetOutputs(&listed);
    const int error = engine_->ErrorGetCode();
    OutputEvents outputs;
    engine_->SetOutputsNotify(&OutputEvents::proc, &outputs);
    sound_.server().resume();
    EXPECT_FALSE(gotList);
    EXPECT_EQ(error, ERROR_NOT_ANSWERING);
    EXPECT_TRUE(outputs.waitForOutput(*engine_, "klangor_hall", true));
}

// A stream's position is what its output took: while the server stalls it stands within the output's buffer of
// where the stall caught it, and it goes on from there once the server answers again. A countdown that follows it
// counts what was played.
TEST_F(TwoOutputsTest, AStalledServerHoldsThePositionWhereItsOutputStopped)
{
    using namespace std::chrono;
    ASSERT_TRUE(engine_->Init(1, 44100, 0, nullptr, nullptr)) << "error " << engine_->ErrorGetCode();
    const Handle tone = open("long.wav");
    const auto position
        = [&] { return engine_->ChannelBytes2Seconds(tone, engine_->ChannelGetPosition(tone, POS_BYTE)); };
    ASSERT_TRUE(engine_->ChannelPlay(tone, false));
    ASSERT_TRUE(pollUntil([&] { return position() >= 0.5; }));

    sound_.server().stall();
    const double atStall = position();
    const auto stalledAt = steady_clock::now();
    // It comes to rest: unchanged for half a second.
    double last = -1.0;
    auto unchangedSince = steady_clock::now();
    const bool rests = pollUntil([&] {
        const double now = position();
        if (now != last) {
            last = now;
            unchangedSince = steady_clock::now();
        }
        return steady_clock::now() - unchangedSince >= milliseconds(500);
    });
    const double held = position();
    const double wallSeconds = duration<double>(steady_clock::now() - stalledAt).count();
    sound_.server().resume();

    ASSERT_TRUE(rests) << "the position runs on while the server stalls";
    EXPECT_LT(held - atStall, 0.2) << "no more than the output's buffer after the stall";
    EXPECT_GT(wallSeconds - (held - atStall), 0.3) << "the wall clock ran on, the position did not";
    EXPECT_TRUE(pollUntil([&] { return position() >= held + 0.5; })) << "it goes on once the server answers";
    EXPECT_EQ(engine_->ChannelIsActive(tone), ACTIVE_PLAYING);
}

// The server stalls in the middle of a jingle. A start it cannot take within a quarter second never sounds late:
// posted before the stall showed, it is withdrawn once the server has taken nothing for that long (the end
// notification tells so); from then on a start is refused at once. The jingle under way goes on from where the stall
// held it, and a start once the server takes data again plays as ever.
TEST_F(TwoOutputsTest, AStartTheStalledServerCannotTakeNeverSoundsLate)
{
    writeWav(dir_ / "later.wav", sine(1.5, 44100, 2, 2000.0, 0.5), 44100, 2);
    ASSERT_TRUE(engine_->Init(1, 44100, 0, nullptr, nullptr)) << "error " << engine_->ErrorGetCode();
    const Handle jingle = open("long.wav");
    const Handle pressed = open("high.wav");
    const Handle later = open("later.wav");
    struct Told
    {
        std::atomic<int> count{0};
        std::atomic<std::uint32_t> data{OK};
        std::atomic<std::uint64_t> play{0};
    } told;
    engine_->ChannelSetSync(
        pressed, SYNC_END, 0,
        [](Handle, Handle, std::uint32_t data, std::uint64_t play, void* user) {
            auto* t = static_cast<Told*>(user);
            t->data.store(data);
            t->play.store(play);
            t->count.fetch_add(1);
        },
        &told);
    const auto seconds = [&](Handle stream) {
        return engine_->ChannelBytes2Seconds(stream, engine_->ChannelGetPosition(stream, POS_BYTE));
    };
    MonitorRecorder monitor;
    ASSERT_TRUE(monitor.waitUntilReceiving(std::chrono::seconds(10)));
    ASSERT_TRUE(engine_->ChannelPlay(jingle, false));
    ASSERT_TRUE(pollUntil([&] { return seconds(jingle) >= 0.5; }));

    sound_.server().stall();
    const std::uint64_t play = engine_->ChannelStart(pressed, 1.0f, 1.0f);
    const int startError = engine_->ErrorGetCode();
    const bool withdrawn = play != 0 && pollUntil([&] { return told.count.load() > 0; });
    const std::uint64_t refusedPlay = engine_->ChannelStart(later, 1.0f, 1.0f);
    const int refusedError = engine_->ErrorGetCode();
    const double held = seconds(jingle);
    sound_.server().resume();

    if (play != 0) {
        EXPECT_TRUE(withdrawn) << "a start the stalled server did not take is told as withdrawn";
        EXPECT_EQ(told.data.load(), std::uint32_t{ERROR_NOT_ANSWERING});
        EXPECT_EQ(told.play.load(), play);
    } else {
        EXPECT_EQ(startError, ERROR_NOT_ANSWERING) << "refused at once when the stall already showed";
    }
    EXPECT_EQ(refusedPlay, 0u) << "a quarter second into the stall a start is refused at once";
    EXPECT_EQ(refusedError, ERROR_NOT_ANSWERING);
    EXPECT_EQ(engine_->ChannelIsActive(pressed), ACTIVE_STOPPED);

    ASSERT_TRUE(pollUntil([&] { return seconds(jingle) > held; })) << "the server takes data again";
    const std::uint64_t afterwards = engine_->ChannelStart(later, 1.0f, 1.0f);
    EXPECT_NE(afterwards, 0u) << "error " << engine_->ErrorGetCode();
    EXPECT_TRUE(pollUntil([&] { return seconds(later) >= 1.0; })) << "a start once the server answers plays";
    EXPECT_GE(seconds(jingle), held + 0.9) << "the jingle under way went on from where the stall held it";
    EXPECT_EQ(engine_->ChannelIsActive(jingle), ACTIVE_PLAYING);
    EXPECT_EQ(seconds(pressed), 0.0);
    EXPECT_EQ(told.count.load(), play != 0 ? 1 : 0) << "nothing more of the withdrawn start";
    const std::vector<std::int16_t> heard = monitor.stop();
    EXPECT_LT(tonePower(heard, 1500.0), 1e-6) << "the start during the stall never sounded";
    EXPECT_GT(tonePower(heard, 2000.0), 1e-4) << "the start once the server answered did";
    EXPECT_GT(tonePower(heard, 1000.0), 1e-4) << "and so did the jingle under way";
}

TEST_F(TwoOutputsTest, ChoosingAnotherOutputMovesTheSoundAtOnce)
{
    ASSERT_TRUE(engine_->Init(1, 44100, 0, nullptr, nullptr)) << "error " << engine_->ErrorGetCode();
    DeviceEvents events;
    engine_->SetDeviceNotify(&DeviceEvents::proc, &events);
    const Handle tone = open("long.wav");
    ASSERT_TRUE(engine_->ChannelPlay(tone, false));
    ASSERT_TRUE(engine_->SetDeviceOutput(1, "klangor_hall"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ThreeMonitors monitors;
    ASSERT_TRUE(monitors.receiving());
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_GT(tonePower(monitors.hall.stop(), 1000.0), 0.01) << "the tone went on in the hall";
    EXPECT_LT(tonePower(monitors.fallback.stop(), 1000.0), 1e-6) << "and left the default output";
    EXPECT_EQ(engine_->ChannelIsActive(tone), ACTIVE_PLAYING);
    EXPECT_EQ(events.count(), 0u) << "a move is no loss";
}

// The hall's interface is pulled during a play and plugged in again: one loss, no sound anywhere else meanwhile, and
// the hall plays again once it is back.
TEST_F(TwoOutputsTest, AVanishedOutputStaysSilentUntilItIsBack)
{
    ASSERT_TRUE(engine_->SetDeviceOutput(1, "klangor_hall"));
    ASSERT_TRUE(engine_->Init(1, 44100, 0, nullptr, nullptr)) << "error " << engine_->ErrorGetCode();
    DeviceEvents events;
    engine_->SetDeviceNotify(&DeviceEvents::proc, &events);
    const Handle jingle = open("long.wav");
    const Handle tone = open("low.wav");
    std::atomic<int> ends{0};
    engine_->ChannelSetSync(
        tone, SYNC_END, 0,
        [](Handle, Handle, std::uint32_t, std::uint64_t, void* user) { ++*static_cast<std::atomic<int>*>(user); },
        &ends);
    ASSERT_TRUE(engine_->ChannelPlay(jingle, false));

    MonitorRecorder fallback("klangor_null.monitor");
    ASSERT_TRUE(fallback.waitUntilReceiving(std::chrono::seconds(10)));
    sound_.hall().pull();
    EXPECT_EQ(events.waitFor(0), std::make_pair(1, false));
    EXPECT_FALSE(engine_->ChannelPlay(tone, false));
    EXPECT_EQ(engine_->ErrorGetCode(), ERROR_DEVICE_LOST);
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // a retry or more while it is away
    EXPECT_LT(tonePower(fallback.stop(), 1000.0), 1e-6) << "the hall's sound did not move to the default output";
    EXPECT_EQ(events.count(), 1u) << "one loss, one report";
    EXPECT_TRUE(engine_->ChannelStop(jingle));

    ASSERT_TRUE(sound_.hall().plug());
    EXPECT_EQ(events.waitFor(1), std::make_pair(1, true));
    MonitorRecorder hall("klangor_hall.monitor");
    ASSERT_TRUE(hall.waitUntilReceiving(std::chrono::seconds(10)));
    ASSERT_TRUE(engine_->ChannelPlay(tone, true));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ends.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(tonePower(hall.stop(), 1000.0), 0.01) << "the hall sounds again";
}

TEST_F(TwoOutputsTest, TheListFollowsOutputsPluggedAndPulled)
{
    OutputEvents events;
    engine_->SetOutputsNotify(&OutputEvents::proc, &events);
    OutputInfo hall;
    ASSERT_TRUE(events.waitForOutput(*engine_, "klangor_hall", true, &hall));
    EXPECT_EQ(hall.description, "Saal-Interface");
    EXPECT_FALSE(hall.isDefault);
    OutputInfo fallback;
    ASSERT_TRUE(events.waitForOutput(*engine_, "klangor_null", true, &fallback));
    EXPECT_TRUE(fallback.isDefault);

    NullSink usb("klangor_usb", "USB-Interface");
    OutputInfo plugged;
    ASSERT_TRUE(events.waitForOutput(*engine_, "klangor_usb", true, &plugged)) << "a plugged output shows up";
    EXPECT_EQ(plugged.description, "USB-Interface");
    usb.pull();
    EXPECT_TRUE(events.waitForOutput(*engine_, "klangor_usb", false)) << "a pulled one goes";
    ASSERT_EQ(std::system("pactl set-default-sink klangor_hall"), 0);
    ASSERT_TRUE(events.waitForOutput(*engine_, "klangor_hall", true));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!hall.isDefault && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        events.waitForOutput(*engine_, "klangor_hall", true, &hall);
    }
    EXPECT_TRUE(hall.isDefault) << "a new default is told";
}

// The sound server crashes and comes back again and again, as a desktop's does when it is restarted, while the hall,
// the pre-listen and the outputs' list are all clients of it. Each time it stays away for a few of the clients'
// retries before it returns. Nothing aborts, and after each return the hall and the pre-listen play and the list is
// the server's again.
TEST(EngineOutputs, ASoundServerKilledAndStartedAgainTwentyTimesIsTakenBackEachTime)
{
    REQUIRE_SOUND_SERVER();
    TempDir dir;
    writeWav(dir / "tone.wav", sine(0.6, 44100, 2, 1000.0, 0.5), 44100, 2);
    writeWav(dir / "cue.wav", sine(0.6, 44100, 2, 1500.0, 0.5), 44100, 2);
    OwnSoundServer sound(dir.path());
    ASSERT_NO_FATAL_FAILURE(sound.start());
    PrivateSoundServer& server = sound.server();

    auto engine = createEngine();
    ASSERT_TRUE(engine->Init(0, 44100, 0, nullptr, nullptr));
    ASSERT_TRUE(engine->Init(1, 44100, 0, nullptr, nullptr)) << "error " << engine->ErrorGetCode();
    ASSERT_TRUE(engine->Init(2, 44100, 0, nullptr, nullptr)) << "error " << engine->ErrorGetCode();
    DeviceEvents devices;
    engine->SetDeviceNotify(&DeviceEvents::proc, &devices);
    OutputEvents outputs;
    engine->SetOutputsNotify(&OutputEvents::proc, &outputs);
    ASSERT_TRUE(outputs.waitForOutput(*engine, "klangor_null", true));
    const Handle tone = engine->StreamCreateFile(false, (dir / "tone.wav").c_str(), 0, 0, 0);
    const Handle cue = engine->StreamCreateFile(false, (dir / "cue.wav").c_str(), 0, 0, 0);
    ASSERT_NE(tone, 0u);
    ASSERT_NE(cue, 0u);
    std::atomic<int> ends{0};
    engine->ChannelSetSync(
        tone, SYNC_END, 0,
        [](Handle, Handle, std::uint32_t, std::uint64_t, void* user) { ++*static_cast<std::atomic<int>*>(user); },
        &ends);

    const auto waitForBoth
        = [&](bool working) { return devices.waitUntilLast(1, working) && devices.waitUntilLast(2, working); };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        server.stop();
        ASSERT_TRUE(waitForBoth(false)) << "both outputs told they are lost";
        EXPECT_FALSE(engine->ChannelPlay(tone, true));
        EXPECT_EQ(engine->ErrorGetCode(), ERROR_DEVICE_LOST);
        ASSERT_TRUE(outputs.waitForOutput(*engine, "klangor_null", false)) << "no list without a server";
        // Away for a few of the clients' half-second retries, as an operator's restart takes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(waitForBoth(true)) << "both outputs back";
        ASSERT_TRUE(outputs.waitForOutput(*engine, "klangor_null", true)) << "the list is the server's again";
        const Handle prelisten = engine->StreamCreateCopy(cue, 2);
        ASSERT_NE(prelisten, 0u) << "error " << engine->ErrorGetCode();
        EXPECT_TRUE(engine->ChannelPlay(prelisten, false)) << "error " << engine->ErrorGetCode();
        const std::vector<std::int16_t> captured = playAndRecord(*engine, tone, ends);
        EXPECT_GT(tonePower(captured, 1000.0), 0.01) << "the hall sounds again";
        EXPECT_GT(tonePower(captured, 1500.0), 0.01) << "so does the pre-listen";
        EXPECT_TRUE(engine->StreamFree(prelisten));
    }
    EXPECT_EQ(ends.load(), 20);
    engine->SetOutputsNotify(nullptr, nullptr);
    engine->SetDeviceNotify(nullptr, nullptr);
}

TEST(EngineOutputs, AreNotTheServersWithPortAudio)
{
    const ScopedEnv kind("KLANGOR_AUDIO_OUTPUT", "portaudio");
    auto engine = createEngine();
    std::vector<OutputInfo> outputs;
    EXPECT_FALSE(engine->GetOutputs(&outputs));
    EXPECT_EQ(engine->ErrorGetCode(), ERROR_NOTAVAIL);
    EXPECT_FALSE(engine->SetDeviceOutput(1, "klangor_null"));
    EXPECT_EQ(engine->ErrorGetCode(), ERROR_NOTAVAIL);
    EXPECT_FALSE(engine->Init(2, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(engine->ErrorGetCode(), ERROR_NOTAVAIL);
}

} // namespace
} // namespace klangor::audio::test
