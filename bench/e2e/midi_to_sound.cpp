// MIDI note to sound and start to lit pad: a Note On sent by a pad of our own into the real program's MIDI input to
// the first sound at the PulseAudio null sink's monitor, next to a click on slot 1's play button to sound in the same
// run; and from a click that starts slot 1 to its pad's Note On (velocity 127) arriving at the pad. The program runs
// with backend=jack on a private JACK server (jackd's dummy backend, 256 frames at 48 kHz: a period of 5.3 ms), which
// the pad and the program share; the JACK period is what MIDI adds at the most, as the pad's message waits for the
// next cycle to be delivered and the program's input thread takes it from there.
//
// Precision: the sound onset as in klangor-click-to-sound; the pad's arrival is seen by polling every 0.2 ms.
//
// With --flood the same presses are made a second time while the pad sends 10,000 messages a second besides (MIDI
// clock, and notes no action is mapped to), and both sets of figures are given.
//
// Usage: klangor-midi-to-sound [presses] [--flood]   (default 20; needs DISPLAY and the test PulseAudio server)
#include "e2e/bench_program.h"
#include "midi/jacktestpad.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const std::vector<unsigned char> noteOn{0x90, 36, 100};
const std::vector<unsigned char> padPlaying{0x90, 36, 127};
const std::vector<unsigned char> padReady{0x90, 36, 0};

// Waits (bounded) for `message` at the pad: when it arrived.
std::optional<Clock::time_point> arrival(TestPad& pad, const std::vector<unsigned char>& message)
{
    const auto deadline = Clock::now() + 3s;
    while (Clock::now() < deadline) {
        for (const auto& got : pad.received()) {
            if (got == message) {
                return Clock::now();
            }
        }
        std::this_thread::sleep_for(200us);
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int presses = 20;
    bool flood = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--flood") == 0) {
            flood = true;
        } else {
            presses = std::max(1, std::atoi(argv[i]));
        }
    }
    if (const auto missing = BenchProgram::missing()) {
        std::printf("%s\n", missing->why.c_str());
        return missing->exitStatus;
    }
    const JackServer server;
    if (!server.running()) {
        std::printf("jackd did not start\n");
        return 1;
    }
    const fs::path config = fs::temp_directory_path() / ("klangor-midi-bench-" + std::to_string(getpid()));
    fs::create_directories(config / "klangor");
    std::ofstream(config / "klangor" / "klangor.conf")
        << "[midi]\nbackend=jack\ninput=benchpad\noutput=benchpad\nplay1=note:1:36\n";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    TestPad pad("benchpad");
    Recorder recorder;
    Desktop desktop;
    const BenchProgram program(desktop, recorder);
    if (!program.ok() || !pad.ok() || !arrival(pad, padReady)) {
        std::printf("the program did not come up, or did not light the pad\n");
        fs::remove_all(config);
        return 1;
    }
    const Point play = program.slot1Play();

    const auto round = [&](const char* name) -> bool {
        std::vector<double> notes, clicks, lit;
        std::printf("\n%s\n%5s %12s %12s %14s\n", name, "press", "note ms", "click ms", "start-to-lit ms");
        for (int i = 0; i < presses; ++i) {
            const auto noted = pressToSound(recorder, [&] { pad.send(noteOn); });
            // Start by a click, see the pad lit, stop by a click.
            pad.received();
            desktop.click(play.x, play.y);
            const auto clicked = Clock::now();
            const auto heard = onsetAfter(recorder, clicked - 20ms);
            const auto litAt = arrival(pad, padPlaying);
            std::this_thread::sleep_for(300ms);
            desktop.click(play.x, play.y);
            if (!noted || !heard || !litAt || !waitForQuiet(recorder)) {
                std::printf("press %d: no sound, no lit pad, or no silence after the stop\n", i + 1);
                return false;
            }
            std::this_thread::sleep_for(350ms);
            notes.push_back(*noted);
            clicks.push_back(ms(*heard - clicked));
            lit.push_back(ms(*litAt - clicked));
            std::printf("%5d %12.1f %12.1f %14.1f\n", i + 1, notes.back(), clicks.back(), lit.back());
        }
        const double note = median(notes);
        const double click = median(clicks);
        std::printf("medians of %d presses (machine shared with other builds):\n", presses);
        std::printf("  MIDI note to sound  %6.1f ms   (highest %.1f)\n", note,
                    *std::max_element(notes.begin(), notes.end()));
        std::printf("  click to sound      %6.1f ms   (same run)\n", click);
        std::printf("  note / click        %6.2f x;  note - click %+.1f ms (one JACK period is 5.3 ms)\n",
                    click > 0 ? note / click : 0.0, note - click);
        std::printf("  start to lit pad    %6.1f ms   (click to the pad's Note On 127)\n", median(lit));
        return true;
    };
    bool ok = round("quiet");
    if (ok && flood) {
        pad.flood(10000);
        ok = round("during a flood of 10,000 messages a second (clock and unmapped notes)");
        pad.flood(0);
    }
    fs::remove_all(config);
    return ok ? 0 : 1;
}
