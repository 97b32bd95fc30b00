// Click-to-sound and key-to-sound: from a mouse click on slot 1's play button of the real program, and from a press
// of the key 1, to the first sound at the PulseAudio null sink's monitor, against `paplay` of the same file started
// at the moment of a click, and next to the output latency PulseAudio reports for the program's stream.
//
// Time line: parec records the monitor from start to end; each sample's clock time is extrapolated from the
// block that arrived earliest relative to its position, so it carries the recording path's smallest latency.
// Both figures carry it alike; it is reported (as PulseAudio states it for the parec stream) and taken off the
// corrected figures. The click time is taken when the X server has processed the button release (XSync after
// XTEST), which is when the button acts; the key time likewise when the server has the key's release. Precision: a
// few milliseconds, set by the recording path's jitter.
//
// With --during-analysis DIR the program starts with a playlist of nine 5-minute MP3s (kept in DIR between runs) and
// an empty loudness cache, so that it loads and measures all nine in the background while slot 1 (the first of them)
// is pressed: the figures are given for the presses during the analysis and for those after it, and the time until
// all were measured. With --pages N as well, a show of N such pages (N playlists on the command line, each file a
// path of its own): 9 x N files held and measured.
//
// Usage: klangor-click-to-sound [presses] [--during-analysis DIR [--pages N]]
//        (default 20 presses; needs DISPLAY and the test PulseAudio server)
#include "e2e/bench_program.h"
#include "support/sounds/sound_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// `pages` playlists of nine 5-minute MP3s in `dir` (written once; the others links to the first, each a path of its
// own, so that each is loaded and measured); the cache starts empty.
std::vector<std::string> prepareAnalysis(const fs::path& dir, const fs::path& cache, int pages)
{
    fs::create_directories(dir);
    const fs::path first = dir / "long-1.mp3";
    if (!fs::exists(first)) {
        std::printf("writing a 5-minute MP3 once...\n");
        klangor::audio::test::writeMp3(first, klangor::audio::test::sine(300.0, 44100, 2, 440.0, 0.3), 44100, 2, true);
    }
    std::vector<std::string> lists;
    for (int page = 1; page <= pages; ++page) {
        const fs::path path = dir / ("page-" + std::to_string(page) + ".lst");
        std::ofstream list(path);
        for (int i = 1; i <= 9; ++i) {
            const fs::path link = dir / ("long-" + std::to_string((page - 1) * 9 + i) + ".mp3");
            if (!fs::exists(link)) {
                fs::create_hard_link(first, link);
            }
            list << link.string() << "\r\n";
        }
        lists.push_back(path.string());
    }
    fs::remove_all(cache);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    return lists;
}

// How many files the program has measured: its cache entries.
int measured(const fs::path& cache)
{
    std::error_code error;
    int count = 0;
    for (auto it = fs::directory_iterator(cache / "klangor", error); !error && it != fs::directory_iterator(); ++it) {
        count += it->path().extension() == ".loudness" ? 1 : 0;
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    int presses = 20;
    std::optional<fs::path> analysisDir;
    int pages = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--during-analysis") == 0 && i + 1 < argc) {
            analysisDir = argv[++i];
        } else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
            pages = std::clamp(std::atoi(argv[++i]), 1, 8);
        } else {
            presses = std::max(1, std::atoi(argv[i]));
        }
    }
    if (const auto missing = BenchProgram::missing()) {
        std::printf("%s\n", missing->why.c_str());
        return missing->exitStatus;
    }
    const std::string jingle = slot1Jingle();
    const fs::path cache = fs::temp_directory_path() / ("klangor-click-cache-" + std::to_string(getpid()));
    std::vector<std::string> arguments;
    if (analysisDir) {
        arguments = prepareAnalysis(*analysisDir, cache, pages);
    }

    Recorder recorder;
    Desktop desktop;
    const auto started = Clock::now();
    const BenchProgram app(desktop, recorder, arguments);
    if (!app.ok()) {
        return 1;
    }
    const Point play = app.slot1Play();

    std::vector<double> klangor, keys, paplay, deviceLatency;
    std::vector<double> clickDuring, clickAfter;
    std::optional<double> allMeasured;
    std::printf("%5s %12s %12s %12s %14s\n", "press", "click ms", "key ms", "paplay ms", "device lat ms");
    for (int i = 0; i < presses; ++i) {
        const bool analysing = analysisDir && measured(cache) < 9 * pages;
        // The pointer stays over the play button: keys go to the window under it.
        const auto clicked = pressToSound(recorder, [&] { desktop.click(play.x, play.y); });
        const auto latency = pulseStreamLatencyMs(StreamKind::Playback, app.pid());
        const auto keyed = pressToSound(recorder, [&] { desktop.key("1"); });
        if (!clicked || !keyed) {
            std::printf("press %d: no sound, or no silence after the stop\n", i + 1);
            return 1;
        }

        const auto launched = Clock::now();
        std::optional<Clock::time_point> reference;
        {
            Child player({"paplay", jingle});
            reference = onsetAfter(recorder, launched - 20ms);
        }
        if (!reference || !waitForQuiet(recorder)) {
            std::printf("press %d: paplay brought no sound, or no silence after it\n", i + 1);
            return 1;
        }

        klangor.push_back(*clicked);
        (analysing ? clickDuring : clickAfter).push_back(*clicked);
        if (analysisDir && !analysing && !allMeasured) {
            allMeasured = ms(Clock::now() - started) / 1000.0;
        }
        keys.push_back(*keyed);
        paplay.push_back(ms(*reference - launched));
        if (latency) {
            deviceLatency.push_back(*latency);
        }
        std::printf("%5d %12.1f %12.1f %12.1f %14.1f\n", i + 1, klangor.back(), keys.back(), paplay.back(),
                    latency.value_or(-1.0));
    }
    const auto recordPath = pulseStreamLatencyMs(StreamKind::Recording, recorder.parecPid());
    const double k = median(klangor);
    const double key = median(keys);
    const double p = median(paplay);
    const double device = median(deviceLatency);
    auto range = [](const std::vector<double>& v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f .. %.1f", *std::min_element(v.begin(), v.end()),
                      *std::max_element(v.begin(), v.end()));
        return std::string(text);
    };
    std::printf("\nmedians of %d presses:\n", presses);
    std::printf("  click to sound  %6.1f ms   (range %s)\n", k, range(klangor).c_str());
    std::printf("  key to sound    %6.1f ms   (range %s)\n", key, range(keys).c_str());
    std::printf("  paplay          %6.1f ms   (range %s)\n", p, range(paplay).c_str());
    std::printf("  device latency  %6.1f ms   (PulseAudio: buffer + sink latency of klangor's stream)\n", device);
    std::printf("  both figures include the recording path: parec asks for 2 ms fragments; PulseAudio reports %.1f ms "
                "for its stream (-1: no figure)\n",
                recordPath.value_or(-1.0));
    std::printf("goals: click to sound <= device latency + 10 ms: %s; <= 0.7 x paplay: %s (%.2f x)\n",
                k <= device + 10.0 ? "met" : "missed", k <= 0.7 * p ? "met" : "missed", p > 0 ? k / p : 0.0);
    std::printf("goal: key to sound within 2 ms of click to sound: %s (%+.1f ms)\n",
                std::abs(key - k) <= 2.0 ? "met" : "missed", key - k);
    if (analysisDir) {
        const double during = median(clickDuring);
        const double after = median(clickAfter);
        std::printf("\nduring the loads and the analysis of %d x nine 5-minute MP3s (%zu presses) click to sound %.1f "
                    "ms, after it (%zu presses) %.1f ms: %.2f x; all %d measured within %.1f s of the start (seen "
                    "between presses)\n",
                    pages, clickDuring.size(), during, clickAfter.size(), after, after > 0 ? during / after : 0.0,
                    9 * pages, allMeasured.value_or(-1.0));
        std::printf("goal: click to sound during the analysis <= 1.2 x after it: %s\n",
                    !clickDuring.empty() && !clickAfter.empty() && during <= 1.2 * after ? "met" : "missed");
        fs::remove_all(cache);
    }
    return 0;
}
