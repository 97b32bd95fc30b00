// Dropouts as an operator hears them: slot 1's default jingle played by the real program into the PulseAudio null
// sink and recorded from its monitor, next to a plain client of the same server (pacat, 10 ms latency) playing the
// same music in the same run, on an idle machine and then under load (two busy loops and a disk writer that
// fsyncs 200 MB files).
//
// A dropout is a stretch of at least 10 ms of digital silence between the first and the last sound of a play that
// the music itself does not have there (the music is decoded by the engine beforehand, and its own quiet stretches
// are reported too). Goals: idle, no silence of 30 ms or more; loaded, total silence at most half of pacat's and
// none over 100 ms.
//
// Usage: klangor-dropouts [plays] [seconds]   (default 6 plays of 12 s; needs DISPLAY and the test PulseAudio server)
#include "audio/engine/engine.h"
#include "audio/engine/manual_clock.h"
#include "e2e/bench_program.h"
#include "support/sounds/sound_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t rate = 44100;

// The jingle as the engine decodes it, mono 16-bit at the program's play volume, and written as a WAV for pacat.
std::vector<std::int16_t> decode(const std::string& jingle, double seconds, const fs::path& wav)
{
    std::vector<float> stereo;
    const auto clock = std::make_shared<klangor::audio::ManualClock>();
    auto engine
        = klangor::audio::createEngine({.manualClock = clock, .tap = [&](const float* block, std::uint32_t frames) {
                                            stereo.insert(stereo.end(), block, block + 2 * frames);
                                        }});
    engine->Init(0, 44100, 0, nullptr, nullptr);
    const auto stream = engine->StreamCreateFile(false, jingle.c_str(), 0, 0, 0);
    engine->ChannelSetAttribute(stream, klangor::audio::ATTRIB_VOL, 0.7f);
    engine->ChannelPlay(stream, false);
    clock->Advance(static_cast<std::uint32_t>(seconds * rate));
    std::vector<std::int16_t> mono(stereo.size() / 2);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        const float m = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
        mono[i] = static_cast<std::int16_t>(std::clamp(m * 32768.0f, -32768.0f, 32767.0f));
    }
    klangor::audio::test::writeWav(wav, mono, 44100, 1);
    return mono;
}

struct Round
{
    Gaps klangor;
    Gaps pacat;
};

std::vector<std::int16_t> recordWhile(Recorder& recorder, Clock::duration length, auto start, auto stop)
{
    const std::size_t from = recorder.size();
    start();
    if (!recorder.waitForSound(from, 0.001, 5s)) {
        std::printf("  no sound\n");
        stop();
        return {};
    }
    std::this_thread::sleep_for(length);
    const std::size_t to = recorder.size();
    stop();
    waitForQuiet(recorder, 5s);
    return recorder.samples(from, to);
}

Round round(Desktop& desktop, Recorder& recorder, Point play, const fs::path& wav, int plays, double seconds)
{
    Round result;
    const auto length = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (int i = 0; i < plays; ++i) {
        const Gaps k = silences(recordWhile(
            recorder, length, [&] { desktop.click(play.x, play.y); }, [&] { desktop.click(play.x, play.y); }));
        std::unique_ptr<Child> pacat;
        const Gaps p = silences(recordWhile(
            recorder, length,
            [&] {
                pacat = std::make_unique<Child>(
                    std::vector<std::string>{"pacat", "--latency-msec=10", "--file-format=wav", wav.string()});
            },
            [&] { pacat.reset(); }));
        std::printf("  play %d: klangor %3d gaps %7.1f ms (longest %6.1f)   pacat %3d gaps %7.1f ms (longest %6.1f)\n",
                    i + 1, k.count, k.totalMs, k.longestMs, p.count, p.totalMs, p.longestMs);
        result.klangor.add(k);
        result.pacat.add(p);
    }
    return result;
}

void summary(const char* name, const Round& r)
{
    std::printf("%s: klangor %d gaps, %.1f ms in all, longest %.1f ms, %d of 30 ms or more, %d over 100 ms\n", name,
                r.klangor.count, r.klangor.totalMs, r.klangor.longestMs, r.klangor.over30, r.klangor.over100);
    std::printf("%s: pacat   %d gaps, %.1f ms in all, longest %.1f ms, %d of 30 ms or more, %d over 100 ms\n", name,
                r.pacat.count, r.pacat.totalMs, r.pacat.longestMs, r.pacat.over30, r.pacat.over100);
    if (r.pacat.totalMs > 0) {
        std::printf("%s: klangor's silence / pacat's = %.2f\n", name, r.klangor.totalMs / r.pacat.totalMs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int plays = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 12.0;
    if (const auto missing = BenchProgram::missing()) {
        std::printf("%s\n", missing->why.c_str());
        return missing->exitStatus;
    }
    const std::string jingle = slot1Jingle();
    klangor::audio::test::TempDir dir;
    const fs::path wav = dir / "jingle.wav";
    const Gaps own = silences(decode(jingle, seconds, wav));
    std::printf("the music's own silences in its first %.0f s: %d (%.1f ms)\n", seconds, own.count, own.totalMs);

    Recorder recorder;
    Desktop desktop;
    const BenchProgram app(desktop, recorder);
    if (!app.ok()) {
        return 1;
    }
    const Point play = app.slot1Play();

    std::printf("idle machine, %d plays of %.0f s:\n", plays, seconds);
    const Round idle = round(desktop, recorder, play, wav, plays, seconds);
    Round loaded;
    {
        std::printf("loaded machine (two busy loops, a disk writer with fsync), %d plays of %.0f s:\n", plays, seconds);
        const Load load(dir.path().string());
        loaded = round(desktop, recorder, play, wav, plays, seconds);
    }
    std::printf("\n");
    summary("idle", idle);
    summary("loaded", loaded);
    std::printf("goals: idle, no silence of 30 ms or more: %s; loaded, at most half of pacat's silence: %s, none over "
                "100 ms: %s\n",
                idle.klangor.over30 == 0 ? "met" : "missed",
                loaded.klangor.totalMs <= 0.5 * loaded.pacat.totalMs ? "met" : "missed",
                loaded.klangor.over100 == 0 ? "met" : "missed");
    return 0;
}
