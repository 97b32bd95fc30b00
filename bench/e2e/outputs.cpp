// The hall output and the pre-listen output of the real program, each on a null sink of its own: click-to-sound on
// the hall (slot 1's play button) and on the pre-listen (slot 1's "Vorhören" in the sound window), each against
// `paplay` of the same file to the same sink in the same run; then, on a loaded machine (two busy loops and a disk
// writer that fsyncs 200 MB files), the hall's dropouts with the pre-listen off and with a pre-listen playing at once,
// the pre-listen's own, and those of `paplay` (10 ms latency) into the hall's sink as the reference.
//
// The two sinks are loaded into the test PulseAudio server for the run and unloaded at its end; the program starts
// with a settings file of its own that names them. A dropout is a stretch of at least 10 ms of digital silence
// between the first and the last sound. Goals: no dropout on either output; the hall's silence with a pre-listen
// playing no more than without.
//
// Usage: klangor-outputs [presses] [plays] [seconds]
//        (default 10 presses, 4 plays of 10 s; needs DISPLAY and the test PulseAudio server)
#include "e2e/bench_program.h"
#include "support/soundserver/sound_server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The settings window over the main window, and the sound window over that.
constexpr Point settingsButton = centre(717, 302, 55, 55); // BitBtn22
constexpr Point soundButton = centre(398 + 56, 166 + 20, 55, 55); // SoundButton in GroupBox4
constexpr Point backToMain = centre(400 + 289, 8 + 32, 55, 55); // BitBtn10 in GroupBox1
constexpr Point prelistenSlot1 = centre(8 + 8, 204 + 38, 96, 40); // PrelistenButton1, first of SlotGroup's rows
constexpr Point soundClose = centre(692, 22, 92, 80); // CloseButton

class Outputs
{
public:
    Outputs(Desktop& desktop, const BenchProgram& app, Recorder& hall, Recorder& phones)
        : desktop_(desktop)
        , app_(app)
        , hall_(hall)
        , phones_(phones)
    { }

    void click(Point inWindow) { desktop_.click(app_.at(inWindow).x, app_.at(inWindow).y); }

    bool openSoundWindow()
    {
        click(settingsButton);
        settings_ = desktop_.findWindow(app_.pid(), "Klangor Einstellungen", 5s);
        if (!settings_) {
            return false;
        }
        click(soundButton);
        sound_ = desktop_.findWindow(app_.pid(), "Klangor Ton", 5s);
        std::this_thread::sleep_for(300ms); // drawn
        return sound_.has_value();
    }

    // Each close waits for its window to go: a click while it is still there would hit it again.
    bool closeSoundWindow()
    {
        click(soundClose);
        if (!sound_ || !desktop_.waitUntilHidden(*sound_, 5s)) {
            return false;
        }
        click(backToMain);
        return settings_ && desktop_.waitUntilHidden(*settings_, 5s);
    }

    std::optional<double> paplay(Recorder& recorder, const std::string& sink, const std::string& file)
    {
        const auto launched = Clock::now();
        std::optional<Clock::time_point> heard;
        {
            Child player({"paplay", "-d", sink, file});
            heard = onsetAfter(recorder, launched - 20ms);
        }
        if (!heard || !waitForQuiet(recorder)) {
            return std::nullopt;
        }
        return ms(*heard - launched);
    }

    // `paplay` (10 ms latency, as pacat in klangor-dropouts) playing `file` into the hall's sink for `length`: the
    // reference a plain client of the same server gives in the same run.
    std::optional<Gaps> reference(Clock::duration length, const std::string& sink, const std::string& file)
    {
        const auto from = hall_.size();
        std::size_t to = 0;
        std::size_t heard = 0;
        {
            Child player({"paplay", "-d", sink, "--latency-msec=10", file});
            const auto onset = hall_.waitForSound(from, soundThreshold, 5s);
            if (!onset) {
                return std::nullopt;
            }
            heard = hall_.size();
            std::this_thread::sleep_for(length);
            to = hall_.size();
        }
        if (!waitForQuiet(hall_, 5s)) {
            return std::nullopt;
        }
        return silences(hall_.samples(heard, to));
    }

    // Slot 1 in the hall for `length`, with or without its pre-listen playing meanwhile: the gaps of each.
    std::optional<std::pair<Gaps, Gaps>> play(Clock::duration length, bool withPrelisten)
    {
        const Point play = app_.slot1Play();
        const auto from = hall_.size();
        desktop_.click(play.x, play.y);
        if (!hall_.waitForSound(from, soundThreshold, 5s)) {
            return std::nullopt;
        }
        if (withPrelisten) {
            const auto listened = phones_.size();
            if (!openSoundWindow()) {
                return std::nullopt;
            }
            click(prelistenSlot1);
            if (!phones_.waitForSound(listened, soundThreshold, 5s)) {
                return std::nullopt;
            }
        }
        const auto hallFrom = hall_.size();
        const auto phonesFrom = phones_.size();
        std::this_thread::sleep_for(length);
        const auto hallTo = hall_.size();
        const auto phonesTo = phones_.size();
        if (withPrelisten) {
            click(prelistenSlot1);
            if (!closeSoundWindow()) {
                return std::nullopt;
            }
        }
        desktop_.click(play.x, play.y);
        if (!waitForQuiet(hall_, 5s) || !waitForQuiet(phones_, 5s)) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(350ms);
        return std::pair{silences(hall_.samples(hallFrom, hallTo)),
                         withPrelisten ? silences(phones_.samples(phonesFrom, phonesTo)) : Gaps{}};
    }

private:
    Desktop& desktop_;
    const BenchProgram& app_;
    Recorder& hall_;
    Recorder& phones_;
    std::optional<unsigned long> settings_;
    std::optional<unsigned long> sound_;
};

void printGaps(const char* name, const Gaps& g)
{
    std::printf("  %-34s %3d gaps, %7.1f ms in all, longest %6.1f ms, %d of 30 ms or more\n", name, g.count, g.totalMs,
                g.longestMs, g.over30);
}

} // namespace

int main(int argc, char** argv)
{
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int plays = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const double seconds = argc > 3 ? std::max(1.0, std::atof(argv[3])) : 10.0;
    if (const auto missing = BenchProgram::missing()) {
        std::printf("%s\n", missing->why.c_str());
        return missing->exitStatus;
    }
    const std::string jingle = slot1Jingle();
    const fs::path dir = fs::temp_directory_path() / ("klangor-outputs-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "config" / "klangor");
    std::ofstream(dir / "config" / "klangor" / "klangor.conf")
        << "[output]\nhall=klangor_bench_hall\nprelisten=klangor_bench_phones\n";
    const klangor::test::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    klangor::test::NullSink hallSink("klangor_bench_hall", "Bench-Saal");
    klangor::test::NullSink phonesSink("klangor_bench_phones", "Bench-Kopfhoerer");
    if (!hallSink.plugged() || !phonesSink.plugged()) {
        std::printf("the two null sinks could not be loaded\n");
        return 1;
    }

    int status = 0;
    {
        Recorder hall(hallSink.monitor());
        Recorder phones(phonesSink.monitor());
        Desktop desktop;
        const BenchProgram app(desktop, hall);
        if (!app.ok() || !waitForQuiet(phones)) {
            return 1;
        }
        Outputs outputs(desktop, app, hall, phones);
        const Point play = app.slot1Play();

        std::vector<double> hallClick, hallPaplay, phonesClick, phonesPaplay;
        std::printf("%5s %14s %14s\n", "press", "hall click ms", "paplay ms");
        for (int i = 0; i < presses; ++i) {
            const auto clicked = pressToSound(hall, [&] { desktop.click(play.x, play.y); });
            const auto reference = outputs.paplay(hall, hallSink.name(), jingle);
            if (!clicked || !reference) {
                std::printf("press %d: no sound in the hall, or no silence after it\n", i + 1);
                return 1;
            }
            hallClick.push_back(*clicked);
            hallPaplay.push_back(*reference);
            std::printf("%5d %14.1f %14.1f\n", i + 1, *clicked, *reference);
        }
        if (!outputs.openSoundWindow()) {
            std::printf("the sound window did not open\n");
            return 1;
        }
        std::printf("%5s %14s %14s\n", "press", "pre-listen ms", "paplay ms");
        for (int i = 0; i < presses; ++i) {
            const auto clicked = pressToSound(phones, [&] { outputs.click(prelistenSlot1); });
            const auto reference = outputs.paplay(phones, phonesSink.name(), jingle);
            if (!clicked || !reference) {
                std::printf("press %d: no sound in the headphones, or no silence after it\n", i + 1);
                return 1;
            }
            phonesClick.push_back(*clicked);
            phonesPaplay.push_back(*reference);
            std::printf("%5d %14.1f %14.1f\n", i + 1, *clicked, *reference);
        }
        if (!outputs.closeSoundWindow()) {
            std::printf("the sound window did not close\n");
            return 1;
        }

        Gaps hallAlone, hallWith, prelisten, paplay;
        {
            std::printf("loaded machine (two busy loops, a disk writer with fsync), %d plays of %.0f s each way:\n",
                        plays, seconds);
            const Load load(dir.string());
            const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
            for (int i = 0; i < plays; ++i) {
                const auto alone = outputs.play(length, false);
                const auto both = outputs.play(length, true);
                const auto plain = outputs.reference(length, hallSink.name(), jingle);
                if (!alone || !both || !plain) {
                    std::printf("play %d: no sound, a window did not open or close, or no silence after it\n", i + 1);
                    status = 1;
                    break;
                }
                std::printf("  play %d: hall alone %d gaps %.1f ms; with pre-listen: hall %d gaps %.1f ms, "
                            "pre-listen %d gaps %.1f ms; paplay %d gaps %.1f ms\n",
                            i + 1, alone->first.count, alone->first.totalMs, both->first.count, both->first.totalMs,
                            both->second.count, both->second.totalMs, plain->count, plain->totalMs);
                paplay.add(*plain);
                hallAlone.add(alone->first);
                hallWith.add(both->first);
                prelisten.add(both->second);
            }
        }

        const double hc = median(hallClick);
        const double hp = median(hallPaplay);
        const double pc = median(phonesClick);
        const double pp = median(phonesPaplay);
        std::printf("\nmedians of %d presses each:\n", presses);
        std::printf("  hall:       click to sound %6.1f ms, paplay to the same sink %6.1f ms: %.2f x\n", hc, hp,
                    hp > 0 ? hc / hp : 0.0);
        std::printf("  pre-listen: click to sound %6.1f ms, paplay to the same sink %6.1f ms: %.2f x\n", pc, pp,
                    pp > 0 ? pc / pp : 0.0);
        std::printf("loaded, %d plays of %.0f s:\n", plays, seconds);
        printGaps("hall, pre-listen off", hallAlone);
        printGaps("hall, pre-listen playing at once", hallWith);
        printGaps("pre-listen, hall playing at once", prelisten);
        printGaps("paplay into the hall's sink", paplay);
        if (paplay.totalMs > 0) {
            std::printf("  silence / paplay's: hall alone %.2f, hall with pre-listen %.2f, pre-listen %.2f\n",
                        hallAlone.totalMs / paplay.totalMs, hallWith.totalMs / paplay.totalMs,
                        prelisten.totalMs / paplay.totalMs);
        }
        std::printf("goals: no dropout on either output: %s; the hall no worse with the pre-listen playing: %s\n",
                    hallWith.count == 0 && prelisten.count == 0 ? "met" : "missed",
                    hallWith.totalMs <= hallAlone.totalMs ? "met" : "missed");
    }
    fs::remove_all(dir);
    return status;
}
