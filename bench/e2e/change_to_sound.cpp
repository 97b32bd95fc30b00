// Change-to-sound: how soon the real program's actions other than a start from silence are heard at the PulseAudio
// null sink's monitor, each next to its reference in the same run.
//
//   stop          a click on slot 2's stop (a loud 1 kHz tone playing) to silence; reference: SIGKILL of a paplay of
//                 the same file to silence (the server drops what a vanished client had queued)
//   over a bed    slot 2 pressed while slot 1 plays a quiet bed, to the tone's first sound; reference: the same
//                 press from silence
//   fade          a click on slot 2's fade button to where the level begins to fall (the linear fade's line is
//                 followed back from 90 % and 70 % of the level to 100 %)
//   volume        a click on the volume switch to the level's fall to half
//   horn on/off   the bell pressed to the horn's first sound, released to silence
//
// The program starts with a playlist of the two files (slot 1 the bed, slot 2 the tone); the horn is switched on
// in the settings window. Time line and precision as in click_to_sound.cpp: every figure carries the recording
// path alike, a few milliseconds.
//
// Usage: klangor-change-to-sound [rounds] (default 8; needs DISPLAY and the test PulseAudio server)
#include "e2e/bench_program.h"
#include "support/sounds/sound_files.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t rate = 44100;
constexpr double quietLevel = 0.001; // -60 dBFS: below it the sink counts as silent
constexpr double toneLevel = 0.05; // well above the bed (0.003), well below the tone (0.5)

constexpr Point slot1Play = centre(20, 125, 55, 55); // BitBtn1; its stop BitBtn8 on the same place
constexpr Point slot2Play = centre(19, 186, 55, 55); // BitBtn2; its stop BitBtn9 on the same place
constexpr Point slot2Fade = centre(93, 188, 55, 55); // BitBtn16
constexpr Point volumeSwitch = centre(482, 480, 287, 71); // Panel1
constexpr Point bell = centre(482, 386, 287, 74); // BitBtn23
constexpr Point settingsButton = centre(717, 302, 55, 55); // BitBtn22
constexpr Point hornOn = centre(399 + 64, 261 + 224, 75, 55); // BitBtn17 in GroupBox3 of the settings window
constexpr Point backToMain = centre(400 + 289, 8 + 32, 55, 55); // BitBtn10 in GroupBox1

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    if (v.empty()) {
        return -1.0;
    }
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The recording from 20 ms before `since` for `length`, once it has arrived, and the index of its first sample.
std::pair<std::size_t, std::vector<std::int16_t>> around(Recorder& recorder, Clock::time_point since, Millis length)
{
    const std::size_t from = recorder.sampleAt(since - 20ms);
    const std::size_t to = from + rate * static_cast<std::size_t>(length.count()) / 1000;
    recorder.waitForSize(to, length + 3s);
    return {from, recorder.samples(from, to)};
}

bool above(std::int16_t sample, double level)
{
    return std::abs(static_cast<int>(sample)) >= level * 32768.0;
}

// Milliseconds from `since` to the first sample at or above `level`.
std::optional<double> onset(Recorder& recorder, Clock::time_point since, double level)
{
    const auto [from, samples] = around(recorder, since, 500ms);
    const auto first = std::find_if(samples.begin(), samples.end(), [&](std::int16_t s) { return above(s, level); });
    if (first == samples.end()) {
        return std::nullopt;
    }
    return ms(recorder.timeOfSample(from + static_cast<std::size_t>(first - samples.begin())) - since);
}

// Milliseconds from `since` to the sample after the last one at or above the silence level; nothing when the sink
// was not silent for the last 200 ms of half a second.
std::optional<double> silence(Recorder& recorder, Clock::time_point since)
{
    const auto [from, samples] = around(recorder, since, 500ms);
    const auto last
        = std::find_if(samples.rbegin(), samples.rend(), [](std::int16_t s) { return above(s, quietLevel); });
    const auto end = static_cast<std::size_t>(samples.rend() - last);
    if (end + rate / 5 > samples.size()) {
        return std::nullopt;
    }
    return ms(recorder.timeOfSample(from + end) - since);
}

// The level of each millisecond (its peak; a 1 kHz tone has one in every millisecond).
std::vector<double> envelope(const std::vector<std::int16_t>& samples)
{
    constexpr std::size_t step = rate / 1000;
    std::vector<double> levels;
    for (std::size_t i = 0; i + step <= samples.size(); i += step) {
        int peak = 0;
        for (std::size_t j = i; j < i + step; ++j) {
            peak = std::max(peak, std::abs(static_cast<int>(samples[j])));
        }
        levels.push_back(peak / 32768.0);
    }
    return levels;
}

// The level before `since` (its first 20 ms in the envelope) and the milliseconds from `since` to where it first
// falls below `fraction` of it.
std::optional<double> fallsTo(const std::vector<double>& levels, double fraction)
{
    const double before = *std::max_element(levels.begin(), levels.begin() + 15);
    const auto at = std::find_if(levels.begin() + 20, levels.end(), [&](double l) { return l < fraction * before; });
    if (at == levels.end()) {
        return std::nullopt;
    }
    return static_cast<double>(at - levels.begin()) - 20.0;
}

std::optional<double> levelFalls(Recorder& recorder, Clock::time_point since, double fraction)
{
    const auto [from, samples] = around(recorder, since, 700ms);
    const auto fall = fallsTo(envelope(samples), fraction);
    if (!fall) {
        return std::nullopt;
    }
    // The envelope's time line is the recording's; put the figure on the clock.
    return *fall + ms(recorder.timeOfSample(from) - (since - 20ms));
}

// A linear fade: followed back from where it passes 90 % and 70 % of the level to where it left 100 %.
std::optional<double> fadeStart(Recorder& recorder, Clock::time_point since)
{
    const auto [from, samples] = around(recorder, since, 700ms);
    const auto levels = envelope(samples);
    const auto ninety = fallsTo(levels, 0.9);
    const auto seventy = fallsTo(levels, 0.7);
    if (!ninety || !seventy) {
        return std::nullopt;
    }
    return *ninety - (*seventy - *ninety) / 2.0 + ms(recorder.timeOfSample(from) - (since - 20ms));
}

struct Figures
{
    std::map<std::string, std::vector<double>> values;
    void add(const std::string& name, std::optional<double> value)
    {
        if (value) {
            values[name].push_back(*value);
        }
    }
    double operator[](const std::string& name) const
    {
        const auto it = values.find(name);
        return it == values.end() ? -1.0 : median(it->second);
    }
};

std::string writeFiles(const fs::path& dir, std::string& tone)
{
    using namespace klangor::audio::test;
    fs::create_directories(dir);
    const fs::path bed = dir / "bed.wav";
    const fs::path loud = dir / "tone.wav";
    writeWav(bed, sine(20.0, 44100, 2, 200.0, 0.003), 44100, 2);
    writeWav(loud, sine(20.0, 44100, 2, 1000.0, 0.5), 44100, 2);
    std::ofstream list(dir / "two.lst");
    list << bed.string() << "\r\n" << loud.string() << "\r\n";
    tone = loud.string();
    return (dir / "two.lst").string();
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    if (const auto missing = BenchProgram::missing()) {
        std::printf("%s\n", missing->why.c_str());
        return missing->exitStatus;
    }
    const fs::path dir = fs::temp_directory_path() / ("klangor-change-" + std::to_string(getpid()));
    std::string tone;
    const std::string playlist = writeFiles(dir, tone);

    Recorder recorder;
    Desktop desktop;
    const BenchProgram app(desktop, recorder, {playlist});
    if (!app.ok()) {
        return 1;
    }
    const Rect area = desktop.clientArea(*desktop.findWindow(app.pid(), "Klangor", 5s));
    auto click = [&](Point p) {
        desktop.click(area.x + p.x, area.y + p.y);
        return Clock::now();
    };
    // The bell shows once the horn is switched on in the settings window.
    click(settingsButton);
    const auto settings = desktop.findWindow(app.pid(), "Einstellungen", 5s);
    if (!settings) {
        std::printf("the settings window did not open\n");
        return 1;
    }
    const Rect settingsArea = desktop.clientArea(*settings);
    desktop.click(settingsArea.x + hornOn.x, settingsArea.y + hornOn.y);
    desktop.click(settingsArea.x + backToMain.x, settingsArea.y + backToMain.y);
    desktop.waitUntilHidden(*settings, 3s);

    auto settle = [&] {
        waitForQuiet(recorder);
        std::this_thread::sleep_for(350ms); // past the slots' bounce guard
    };
    Figures f;
    std::printf("%5s %8s %8s %8s %8s %8s %8s %8s %8s\n", "round", "stop", "SIGKILL", "over bed", "silence", "fade",
                "volume", "horn on", "horn off");
    for (int round = 1; round <= rounds; ++round) {
        // Each figure on a recording of its own: a sink whose clock is not the system's (PipeWire's) drifts away from
        // a time line set minutes before.
        std::unique_ptr<Recorder> r;
        auto record = [&] {
            r.reset();
            r = std::make_unique<Recorder>();
            r->waitForSize(rate / 5, 3s);
            return r.get();
        };

        // From silence, then its stop.
        record();
        auto at = click(slot2Play);
        f.add("from silence", onset(*r, at, toneLevel));
        std::this_thread::sleep_for(400ms);
        at = click(slot2Play);
        f.add("stop", silence(*r, at));
        settle();

        {
            record();
            Child player({"paplay", tone});
            r->waitForSound(0, toneLevel, 3s);
            std::this_thread::sleep_for(400ms);
            ::kill(player.pid(), SIGKILL);
            f.add("SIGKILL", silence(*r, Clock::now()));
        }
        settle();

        click(slot1Play);
        record();
        std::this_thread::sleep_for(400ms);
        at = click(slot2Play);
        f.add("over bed", onset(*r, at, toneLevel));
        std::this_thread::sleep_for(400ms);
        click(slot2Play);
        click(slot1Play);
        settle();

        click(slot2Play);
        record();
        std::this_thread::sleep_for(400ms);
        at = click(slot2Fade);
        f.add("fade", fadeStart(*r, at));
        if (!waitForQuiet(recorder)) {
            click(slot2Play); // the fade did not stop it
        }
        settle();

        click(slot2Play);
        record();
        std::this_thread::sleep_for(400ms);
        at = click(volumeSwitch);
        f.add("volume", levelFalls(*r, at, 0.75));
        std::this_thread::sleep_for(100ms);
        click(volumeSwitch);
        click(slot2Play);
        settle();

        desktop.moveTo(area.x + bell.x, area.y + bell.y);
        record();
        desktop.press();
        at = Clock::now();
        f.add("horn on", onset(*r, at, 0.01));
        std::this_thread::sleep_for(400ms);
        desktop.release();
        at = Clock::now();
        f.add("horn off", silence(*r, at));
        r.reset();
        settle();

        auto last = [&](const char* name) {
            const auto it = f.values.find(name);
            return it == f.values.end() || it->second.size() < static_cast<std::size_t>(round) ? -1.0
                                                                                               : it->second.back();
        };
        std::printf("%5d %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f\n", round, last("stop"), last("SIGKILL"),
                    last("over bed"), last("from silence"), last("fade"), last("volume"), last("horn on"),
                    last("horn off"));
    }
    fs::remove_all(dir);

    const double stop = f["stop"];
    const double kill = f["SIGKILL"];
    const double over = f["over bed"];
    const double fromSilence = f["from silence"];
    std::printf("\nmedians of %d rounds (ms; -1: no figure):\n", rounds);
    std::printf("  stop            %6.1f   SIGKILL of paplay %6.1f   ratio %.2f\n", stop, kill, stop / kill);
    std::printf("  over a bed      %6.1f   from silence      %6.1f   ratio %.2f\n", over, fromSilence,
                over / fromSilence);
    std::printf("  fade start      %6.1f\n  volume switch   %6.1f\n  horn on         %6.1f\n  horn off        %6.1f\n",
                f["fade"], f["volume"], f["horn on"], f["horn off"]);
    bool allWithin = true;
    for (const char* name : {"stop", "over bed", "fade", "volume", "horn on", "horn off"}) {
        allWithin = allWithin && f[name] >= -5.0 && f[name] <= 10.0;
    }
    std::printf("goals: each <= 10 ms: %s; stop <= 1.0 x SIGKILL: %s; over a bed <= 1.2 x from silence: %s\n",
                allWithin ? "met" : "missed", stop <= kill ? "met" : "missed",
                over <= 1.2 * fromSilence ? "met" : "missed");
    return 0;
}
