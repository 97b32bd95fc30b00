/*
 * Brings the real program up for a benchmark and turns recorded samples into figures: the time of
 * a first sound and the gaps within a play. The BenchProgram constructor starts the process, then
 * waits for its window, its drawing and a quiet sink, and stores the window only when all three
 * succeeded. That stored window decides both ok() and whether the destructor asks for a close.
 * missing() has to be asked first, since the constructor does not check the servers or files
 * itself.
 */
#include "e2e/bench_program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace e2e {

namespace {

constexpr Point slot1PlayInWindow = centre(20, 125, 55, 55);

constexpr std::size_t rate = 44100;
// Exact silence: the monitor carries digital zero when nothing plays; 2 LSB leave room for dither.
constexpr int silentLevel = 2;
// 441 samples; shorter runs, such as a wave's zero crossings, are not counted as gaps.
constexpr std::size_t shortestGap = rate / 100; // 10 ms

} // namespace

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Polls about every 2 ms and scans only the samples that are new since the last pass. The 3 s
// limit runs from the call, not from `since`.
std::optional<Clock::time_point> onsetAfter(Recorder& recorder, Clock::time_point since)
{
    std::size_t scanned = recorder.sampleAt(since);
    const auto deadline = Clock::now() + Millis(3000);
    do {
        const auto have = recorder.size();
        if (const auto first = firstAbove(recorder.samples(scanned, have), 0, soundThreshold)) {
            return recorder.timeOfSample(scanned + *first);
        }
        // `since` may map to a sample that has not arrived yet; max keeps the start from slipping
        // back before it.
        scanned = std::max(scanned, have);
        std::this_thread::sleep_for(Millis(2));
    } while (Clock::now() < deadline);
    return std::nullopt;
}

void Gaps::add(std::size_t samples)
{
    const double gap = 1000.0 * static_cast<double>(samples) / rate;
    totalMs += gap;
    longestMs = std::max(longestMs, gap);
    ++count;
    // The classes overlap and differ at their edges: a 120 ms gap counts in both, exactly 30 ms
    // counts here, exactly 100 ms does not count below.
    over30 += gap >= 30 ? 1 : 0;
    over100 += gap > 100 ? 1 : 0;
}

void Gaps::add(const Gaps& other)
{
    totalMs += other.totalMs;
    longestMs = std::max(longestMs, other.longestMs);
    count += other.count;
    over30 += other.over30;
    over100 += other.over100;
}

Gaps silences(const std::vector<std::int16_t>& samples)
{
    Gaps gaps;
    auto loud = [](std::int16_t s) { return std::abs(static_cast<int>(s)) > silentLevel; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    // base() points one past the last loud sample, so trailing silence is left out. With no loud
    // sample at all, first is the end and last the beginning, and the loop does not run.
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    std::size_t run = 0;
    for (auto it = first; it < last; ++it) {
        if (loud(*it)) {
            if (run >= shortestGap) {
                gaps.add(run);
            }
            run = 0;
        } else {
            ++run;
        }
    }
    return gaps;
}

Load::Load(const std::string& dir)
{
    for (int i = 0; i < 2; ++i) {
        children_.push_back(std::make_unique<Child>(std::vector<std::string>{"sh", "-c", "while :; do :; done"}));
    }
    const std::string writer
        = "while :; do dd if=/dev/zero of='" + dir + "/load' bs=1M count=200 conv=fsync status=none; done";
    children_.push_back(std::make_unique<Child>(std::vector<std::string>{"sh", "-c", writer}));
}

Load::~Load()
{
    // This runs before children_ is destroyed, while the shells are still the parents that pkill
    // -P matches by.
    for (auto& child : children_) {
        run({"pkill", "-KILL", "-P", std::to_string(child->pid())}); // the writer's dd
    }
}

std::string slot1Jingle()
{
    const std::string program = klangorProgram();
    // Without a slash rfind gives npos, and npos + 1 wraps to 0: the bare file name remains.
    return program.substr(0, program.rfind('/') + 1) + "Reiten - Star Wars (Einmarsch).mp3";
}

bool waitForQuiet(Recorder& recorder, Millis timeout)
{
    return recorder.waitForSilence(recorder.size(), 44100 / 5, 1e-5, timeout).has_value();
}

std::optional<BenchProgram::Missing> BenchProgram::missing()
{
    if (const auto servers = missingServers()) {
        return Missing{"skipped: " + *servers, 77};
    }
    if (access(klangorProgram().c_str(), X_OK) != 0 || access(slot1Jingle().c_str(), R_OK) != 0) {
        return Missing{klangorProgram() + " or " + slot1Jingle() + " is missing: build klangor first", 1};
    }
    return std::nullopt;
}

BenchProgram::BenchProgram(Desktop& desktop, Recorder& recorder, const std::vector<std::string>& arguments)
    : m_desktop(desktop)
    , m_app([&] {
        std::vector<std::string> argv{klangorProgram()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }())
{
    const auto window = desktop.findWindow(m_app.pid(), "Klangor", Millis(20000));
    if (!window) {
        std::printf("no main window appeared\n");
        return;
    }
    const Rect area = desktop.clientArea(*window);
    // Panel2 is black once the window is drawn.
    if (!desktop.waitForColours({{{area.x + 624, area.y + 50}, {0, 0, 0}}}, Millis(10000)) || !waitForQuiet(recorder)) {
        std::printf("the main window was never drawn, or the sink is not silent\n");
        return;
    }
    // Set last, so that each early return above leaves ok() false.
    m_window = window;
    m_origin = {area.x, area.y};
    m_slot1Play = at(slot1PlayInWindow);
}

BenchProgram::~BenchProgram()
{
    if (m_window) {
        m_desktop.requestClose(*m_window);
        m_app.waitForExit(Millis(5000));
    }
}

} // namespace e2e
