// What the end-to-end tests and the click-to-sound benchmark need of the desktop they run on: processes started
// with bounded waits, the X display (windows, pixels, a polite close), mouse and key input through XTEST, and the
// sound that reaches the PulseAudio null sink, read back from its monitor with parec.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Display = struct _XDisplay;

namespace e2e {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Why the servers the tests need are missing, or nothing when DISPLAY and the PulseAudio server with its
// klangor_null sink are both there.
std::optional<std::string> missingServers();

struct RunResult
{
    int exitCode = -1; // -1 when the program could not be started, timed out or was killed by a signal
    std::string output;
};
// Runs a program to its end, at most `timeout`; its standard output is returned.
RunResult run(const std::vector<std::string>& argv, Millis timeout = Millis(5000));

// A program started in the background. It is killed, if still running, when the object goes.
class Child
{
public:
    // `stdoutPipe`: the program's standard output can be read from outFd().
    explicit Child(const std::vector<std::string>& argv, bool stdoutPipe = false);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pid() const { return m_pid; }
    int outFd() const { return m_outFd; }
    bool running();
    // Waits at most `timeout` for the end; its wait status, or nothing while it still runs.
    std::optional<int> waitForExit(Millis timeout);
    void kill();

private:
    int m_pid = -1;
    int m_outFd = -1;
    std::optional<int> m_status;
};

// The klangor program next to the tests' build, started under the test servers.
std::string klangorProgram();

// The sound arriving at the null sink's monitor, recorded continuously from construction on: mono 16-bit at
// 44100 Hz, with the time at which each block arrived, so that sample positions and clock times can be put on
// one time line.
class Recorder
{
public:
    // Records the monitor of `source` (the test servers' null sink unless named).
    explicit Recorder(const std::string& source = "klangor_null.monitor");
    ~Recorder();

    std::size_t size();
    std::vector<std::int16_t> samples(std::size_t from, std::size_t to);
    // Waits (bounded) until at least `count` samples have arrived.
    bool waitForSize(std::size_t count, Millis timeout);
    // The first 10 ms block at or after sample `from` whose level exceeds `threshold` (full scale 1.0), waiting
    // (bounded) for the recording to get there.
    std::optional<std::size_t> waitForSound(std::size_t from, double threshold, Millis timeout);
    // The first sample at or after `from` from which on `quiet` samples stay below `threshold`, waiting (bounded).
    std::optional<std::size_t> waitForSilence(std::size_t from, std::size_t quiet, double threshold, Millis timeout);
    // The clock time at which sample `index` reached the monitor, give or take the recording path's latency: the
    // earliest arrival seen for any block, extrapolated at the sample rate (later blocks only arrive later).
    Clock::time_point timeOfSample(std::size_t index);
    // The sample that reached the monitor at clock time `t` by the same time line.
    std::size_t sampleAt(Clock::time_point t);
    int parecPid() const { return m_parec.pid(); }

private:
    void readLoop();

    Child m_parec;
    std::thread m_reader;
    std::mutex m_mutex;
    std::vector<std::int16_t> m_samples;
    Clock::time_point m_firstArrival{};
    std::optional<Clock::time_point> m_origin; // the time of sample 0
};

// The latency PulseAudio reports for the stream of process `pid`, in milliseconds: buffer plus sink latency for
// a playback stream, buffer plus source latency for a recording stream.
enum class StreamKind { Playback, Recording };
std::optional<double> pulseStreamLatencyMs(StreamKind kind, int pid);

// Root-mean-square level of samples, 1.0 = full scale.
double rms(const std::vector<std::int16_t>& samples);
// Index of the first sample at or after `from` whose magnitude exceeds `threshold` (full scale 1.0).
std::optional<std::size_t> firstAbove(const std::vector<std::int16_t>& samples, std::size_t from, double threshold);
// The period in samples by normalised autocorrelation, searched between minLag and maxLag and refined between
// lags by a parabola; 0 when nothing periodic was found.
double period(const std::vector<std::int16_t>& samples, int minLag, int maxLag);

struct Rgb
{
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;
};

struct Point
{
    int x = 0, y = 0;
};
constexpr Point centre(int x, int y, int w, int h)
{
    return {x + w / 2, y + h / 2};
}

// The X display named by DISPLAY.
class Desktop
{
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool open() const { return m_display != nullptr; }
    // A viewable top-level window of process `pid` whose title contains `title`, other than `except`; waits at most
    // `timeout`.
    std::optional<unsigned long> findWindow(int pid, const std::string& title, Millis timeout,
                                            std::optional<unsigned long> except = {});
    bool viewable(unsigned long window);
    // Waits (bounded) until the window is no longer viewable (hidden or gone).
    bool waitUntilHidden(unsigned long window, Millis timeout);
    std::string title(unsigned long window);
    // The window's client area in screen coordinates.
    Rect clientArea(unsigned long window);
    // Asks the window to close as a window manager's close box does (WM_DELETE_WINDOW).
    void requestClose(unsigned long window);

    // A copy of the whole screen.
    class Shot
    {
    public:
        int width = 0, height = 0;
        std::vector<Rgb> pixels;
        Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
        // Share of pixels in `r` whose colour is one of `colours`.
        double share(Rect r, const std::vector<Rgb>& colours) const;
        void savePpm(const std::string& path) const;
    };
    Shot screenshot();
    // Waits (bounded) until every given screen point shows its colour: a window is drawn, not only mapped.
    bool waitForColours(const std::vector<std::pair<Point, Rgb>>& expected, Millis timeout);

    // Mouse input as a person gives it (XTEST), in screen coordinates; returns when the X server has it.
    void moveTo(int x, int y);
    void press();
    void release();
    void click(int x, int y);
    // Quick taps at the pointer's place, timed by the X server itself (XTEST's delays), so that it stamps them that
    // far apart however late this process or the program runs: the first press at once, each release 10 ms after its
    // press, and each further press `gapMs` after the release before it. Returns once the requests are sent, before
    // the server has played them; sync() waits for that.
    void taps(int count, int gapMs);
    void sync();
    // A key pressed and released as a person types it (XTEST), by its X keysym name ("1", "Escape", "KP_1"), with
    // Shift held around it when `shift`; returns when the X server has it.
    void key(const std::string& keysym, bool shift = false);

private:
    Display* m_display = nullptr;
};

} // namespace e2e
