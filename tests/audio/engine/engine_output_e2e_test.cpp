// Device 1 for real: the engine plays through PortAudio and ALSA's pulse plugin into a PulseAudio null sink, and
// parec reads the tone back from the sink's monitor. Needs the servers scripts/test-servers starts.
#include "klangor/audio/engine.h"
#include "sound_files.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <numbers>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace klangor::audio::test {
namespace {

// Records the null sink's monitor as 16-bit mono at 44.1 kHz until stopped.
class MonitorRecorder
{
public:
    MonitorRecorder()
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
            ::execlp("parec", "parec", "-d", "klangor_null.monitor", "--raw", "--format=s16le", "--channels=1",
                     "--rate=44100", "--latency-msec=10", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] {
            std::int16_t buffer[4096];
            ssize_t n;
            while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
                samples_.insert(samples_.end(), buffer, buffer + n / 2);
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

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::vector<std::int16_t> samples_;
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

TEST(EngineOutput, PlaysAToneIntoThePulseAudioNullSink)
{
    if (std::system("pactl info >/dev/null 2>&1") != 0) {
        // Where the test script started the servers, a missing one is a failure, not a reason to skip.
        if (std::getenv("KLANGOR_TEST_SERVERS_REQUIRED")) {
            FAIL() << "no PulseAudio server reachable";
        }
        GTEST_SKIP() << "no PulseAudio server reachable (scripts/test-servers start)";
    }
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
        [](Handle, Handle, std::uint32_t, void* user) {
            auto* e = static_cast<Ended*>(user);
            e->onCaller.store(std::this_thread::get_id() == e->caller);
            e->count.fetch_add(1);
        },
        &ended);

    MonitorRecorder recorder;
    ASSERT_TRUE(recorder.waitUntilReceiving(std::chrono::seconds(10))) << "parec records the sink's monitor";
    ASSERT_TRUE(engine->ChannelPlay(stream, false));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ended.count.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<std::int16_t>& captured = recorder.stop();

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

TEST(EngineOutput, DeviceOneFailsWithAnErrorCodeWithoutASoundServer)
{
    // ALSA's default goes to PulseAudio only while one runs; pointing it at a socket that does not exist leaves
    // nothing that can play.
    const char* saved = std::getenv("PULSE_SERVER");
    const std::string restore = saved ? saved : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/klangor/native", 1);
    auto engine = createEngine();
    const bool opened = engine->Init(1, 44100, 0, nullptr, nullptr);
    const int error = engine->ErrorGetCode();
    saved ? ::setenv("PULSE_SERVER", restore.c_str(), 1) : ::unsetenv("PULSE_SERVER");
    if (opened) {
        GTEST_SKIP() << "this machine has an output device besides PulseAudio";
    }
    EXPECT_EQ(error, ERROR_DRIVER);
}

} // namespace
} // namespace klangor::audio::test
