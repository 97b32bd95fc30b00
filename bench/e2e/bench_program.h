// What the end-to-end benchmarks share: the real program started under the test servers, its main window up and
// drawn, the sink quiet, and slot 1 (its default jingle) ready to be pressed.
#pragma once

#include "e2e/desktop/desktop.h"

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// Slot 1's default jingle beside the program.
std::string slot1Jingle();

double ms(Clock::duration d);
double median(std::vector<double> v);

// A sample counts as sound from -60 dBFS on: the monitor carries exact digital silence otherwise.
inline constexpr double soundThreshold = 0.001;
// The clock time of the first sound at or after the sample that reached the monitor at `since`.
std::optional<Clock::time_point> onsetAfter(Recorder& recorder, Clock::time_point since);

// Silent stretches of a play: a dropout is a stretch of at least 10 ms of digital silence between its first and last
// sound.
struct Gaps
{
    double totalMs = 0;
    double longestMs = 0;
    int count = 0;
    int over30 = 0;
    int over100 = 0;
    void add(std::size_t samples);
    void add(const Gaps& other);
};
Gaps silences(const std::vector<std::int16_t>& samples);

// A loaded machine while it lives: two busy loops and a disk writer that fsyncs 200 MB files into `dir`.
class Load
{
public:
    explicit Load(const std::string& dir);
    ~Load();
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    std::vector<std::unique_ptr<Child>> children_;
};

// Waits (bounded) until the sink has been quiet for a fifth of a second.
bool waitForQuiet(Recorder& recorder, Millis timeout = Millis(3000));

// Starts a slot with `press`, lets it sound, stops it with `press` again (its stop button lies on the same place, and
// the key and the pad toggle): the time from the press to the first sound at `recorder`, or nothing when no sound
// came or it did not end.
template <typename Press> std::optional<double> pressToSound(Recorder& recorder, Press press)
{
    using namespace std::chrono_literals;
    press();
    const auto pressed = Clock::now();
    const auto heard = onsetAfter(recorder, pressed - 20ms);
    std::this_thread::sleep_for(300ms); // let it sound before the stop, as an operator would
    press();
    if (!heard || !waitForQuiet(recorder)) {
        return std::nullopt;
    }
    // The next press on the slot comes after its bounce guard (300 ms), or it would be taken for a double tap.
    std::this_thread::sleep_for(350ms);
    return ms(*heard - pressed);
}

class BenchProgram
{
public:
    // Why the benchmark cannot run here (and its exit status), or nothing when the servers, the program and its
    // default jingles are there.
    struct Missing
    {
        std::string why;
        int exitStatus;
    };
    static std::optional<Missing> missing();

    // Starts the program with `arguments`; ok() says whether it came up, else a message has been printed.
    BenchProgram(Desktop& desktop, Recorder& recorder, const std::vector<std::string>& arguments = {});
    // Closes the window as a window manager would and waits (bounded) for the end.
    ~BenchProgram();
    BenchProgram(const BenchProgram&) = delete;
    BenchProgram& operator=(const BenchProgram&) = delete;

    bool ok() const { return m_window.has_value(); }
    int pid() const { return m_app.pid(); }
    // Slot 1's play button (its stop button lies on the same place) in screen coordinates.
    Point slot1Play() const { return m_slot1Play; }
    // A point of the main window's client area (where the other working windows lie too) in screen coordinates.
    Point at(Point inWindow) const { return {m_origin.x + inWindow.x, m_origin.y + inWindow.y}; }

private:
    Desktop& m_desktop;
    Child m_app;
    std::optional<unsigned long> m_window;
    Point m_slot1Play;
    Point m_origin;
};

} // namespace e2e
