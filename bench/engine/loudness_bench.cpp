// Figures for the loudness analysis. Not a test: it prints what it measures.
//
//   klangor-loudness-bench [--files DIR]
//
// 1. Cost per minute of audio, for a WAV and a 128 kbit/s MP3 of the same 5 minutes: the engine's analysis
//    (open, whole decode, BS.1770 loudness and 4x oversampled true peak), next to a plain full decode of the same
//    file with the same library (libsndfile, libmpg123) as the reference measured in the same run; and, for the MP3,
//    what the loudness meter alone costs on the decoded samples (and libebur128's, the reference), the part of the
//    analysis that is neither decoding nor the true peak.
// 2. Nine 5-minute MP3s loaded as a playlist: time until all nine are measured.
// The analysis runs at SCHED_IDLE, so on a busy machine its wall time says more about the others than about it: the
// cost is given in CPU seconds of the process while it alone works (the caller waits without using any).
// --files: where the generated files are kept between runs (default ./loudness-bench-files).
#include "audio/engine/engine.h"
#include "audio/engine/loudness_meter.h"
#include "audio/engine/manual_clock.h"
#include "support/sounds/sound_files.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <ebur128.h>
#include <filesystem>
#include <functional>
#include <mpg123.h>
#include <mutex>
#include <random>
#include <sndfile.h>
#include <string>
#include <vector>

using namespace klangor::audio;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kMinutes = 5.0;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct Cost
{
    double cpu = 0.0;
    double wall = 0.0;
};

// Something like music: a few partials with a slow tremolo and a little noise, so the codec has work to do.
std::vector<std::int16_t> musicLike(double secondsLong)
{
    const int rate = 44100;
    const auto frames = static_cast<std::size_t>(secondsLong * rate);
    std::vector<std::int16_t> out(frames * 2);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.02);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double tremolo = 0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t);
        const double left = tremolo * (0.2 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 1330 * t));
        const double right = tremolo * (0.2 * std::sin(2 * M_PI * 330 * t) + 0.1 * std::sin(2 * M_PI * 2470 * t));
        out[2 * i] = static_cast<std::int16_t>(std::lround((left + noise(random)) * 32767));
        out[2 * i + 1] = static_cast<std::int16_t>(std::lround((right + noise(random)) * 32767));
    }
    return out;
}

Cost decodeWav(const fs::path& path)
{
    const double cpu = processCpuSeconds();
    const auto start = Clock::now();
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
    while (sf_readf_float(file, block.data(), 4096) > 0) { }
    sf_close(file);
    return {processCpuSeconds() - cpu, seconds(Clock::now() - start)};
}

Cost decodeMp3(const fs::path& path)
{
    const double cpu = processCpuSeconds();
    const auto start = Clock::now();
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS, 0);
    mpg123_open(handle, path.c_str());
    std::vector<unsigned char> block(65536);
    std::size_t done = 0;
    // The first read announces the format and yields nothing.
    for (int result = MPG123_OK; result == MPG123_OK || result == MPG123_NEW_FORMAT;) {
        result = mpg123_read(handle, block.data(), block.size(), &done);
    }
    mpg123_close(handle);
    mpg123_delete(handle);
    return {processCpuSeconds() - cpu, seconds(Clock::now() - start)};
}

// The whole MP3 decoded, interleaved float.
std::vector<float> decodedMp3(const fs::path& path, int& rate, int& channels)
{
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS, 0);
    mpg123_open(handle, path.c_str());
    long longRate = 0;
    int encoding = 0;
    mpg123_getformat(handle, &longRate, &channels, &encoding);
    rate = static_cast<int>(longRate);
    std::vector<float> samples;
    std::vector<float> block(16384);
    std::size_t done = 0;
    for (int result = MPG123_OK; result == MPG123_OK || result == MPG123_NEW_FORMAT;) {
        result
            = mpg123_read(handle, reinterpret_cast<unsigned char*>(block.data()), block.size() * sizeof(float), &done);
        samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(done / sizeof(float)));
    }
    mpg123_close(handle);
    mpg123_delete(handle);
    return samples;
}

// A loudness measurement alone on the decoded samples, fed as the analysis feeds it (blocks of 4096 frames): `add`
// takes each block, `result` gives the integrated loudness.
Cost loudnessOnly(const std::vector<float>& samples, int channels,
                  const std::function<void(const float* frames, std::size_t count)>& add,
                  const std::function<double()>& result)
{
    const double cpu = processCpuSeconds();
    const auto start = Clock::now();
    const auto frames = samples.size() / static_cast<std::size_t>(channels);
    for (std::size_t at = 0; at < frames; at += 4096) {
        add(samples.data() + at * static_cast<std::size_t>(channels), std::min<std::size_t>(4096, frames - at));
    }
    const volatile double integrated = result();
    static_cast<void>(integrated);
    return {processCpuSeconds() - cpu, seconds(Clock::now() - start)};
}

// The engine's meter, and libebur128 as the analysis used it before (integrated, histogram).
Cost engineMeterOnly(const std::vector<float>& samples, int rate, int channels)
{
    LoudnessMeter meter(rate, channels);
    return loudnessOnly(
        samples, channels, [&](const float* frames, std::size_t count) { meter.add(frames, count); },
        [&] { return meter.integrated(); });
}

Cost libebur128Only(const std::vector<float>& samples, int rate, int channels)
{
    ebur128_state* state = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                        EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
    const Cost cost = loudnessOnly(
        samples, channels,
        [&](const float* frames, std::size_t count) { ebur128_add_frames_float(state, frames, count); },
        [&] {
            double integrated = 0.0;
            ebur128_loudness_global(state, &integrated);
            return integrated;
        });
    ebur128_destroy(&state);
    return cost;
}

class Waiter
{
public:
    static void proc(Handle, const Loudness&, void* user)
    {
        auto* self = static_cast<Waiter*>(user);
        std::lock_guard lock(self->mutex);
        ++self->done;
        self->changed.notify_all();
    }
    void waitFor(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    int done = 0;
};

// The engine's analysis of `paths`, from the request to the last result. Opening the streams is not counted: the
// console has them open anyway.
Cost analyse(const std::vector<fs::path>& paths, Loudness* last = nullptr)
{
    EngineOptions options;
    options.manualClock = std::make_shared<ManualClock>();
    auto engine = createEngine(options);
    engine->Init(0, 44100, 0, nullptr, nullptr);
    Waiter waiter;
    engine->SetLoudnessNotify(&Waiter::proc, &waiter);
    std::vector<Handle> streams;
    for (const auto& path : paths) {
        streams.push_back(engine->StreamCreateFile(false, path.c_str(), 0, 0, 0));
    }
    const double cpu = processCpuSeconds();
    const auto start = Clock::now();
    for (const Handle stream : streams) {
        engine->ChannelAnalyzeLoudness(stream);
    }
    waiter.waitFor(static_cast<int>(streams.size()));
    const Cost cost{processCpuSeconds() - cpu, seconds(Clock::now() - start)};
    if (last) {
        engine->ChannelGetLoudness(streams.back(), last);
    }
    engine->SetLoudnessNotify(nullptr, nullptr);
    return cost;
}

template <typename F> Cost best(int runs, F&& measure)
{
    Cost best{1e9, 1e9};
    for (int i = 0; i < runs; ++i) {
        const Cost c = measure();
        best.cpu = std::min(best.cpu, c.cpu);
        best.wall = std::min(best.wall, c.wall);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    fs::path dir = "loudness-bench-files";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
            dir = argv[++i];
        }
    }
    fs::create_directories(dir);
    mpg123_init();
    const fs::path wav = dir / "five-minutes.wav";
    const fs::path mp3 = dir / "five-minutes.mp3";
    if (!fs::exists(wav) || !fs::exists(mp3)) {
        std::printf("writing the %g-minute files once...\n", kMinutes);
        const auto samples = musicLike(kMinutes * 60);
        test::writeWav(wav, samples, 44100, 2);
        test::writeMp3(mp3, samples, 44100, 2, true);
    }

    std::printf("klangor-loudness-cost (CPU seconds per minute of audio, best of 3; wall time in brackets)\n");
    const struct
    {
        const char* name;
        fs::path path;
        Cost (*decode)(const fs::path&);
    } kinds[] = {{"WAV 44.1 kHz 16-bit stereo", wav, &decodeWav}, {"MP3 128 kbit/s stereo", mp3, &decodeMp3}};
    for (const auto& kind : kinds) {
        // Once to have the file in the page cache for both.
        kind.decode(kind.path);
        const Cost decode = best(3, [&] { return kind.decode(kind.path); });
        Loudness result;
        const Cost analysis = best(3, [&] { return analyse({kind.path}, &result); });
        std::printf("  %-28s plain decode %.3f s (%.3f s), analysis %.3f s (%.3f s): %.2f x the decode; "
                    "measured %.1f LUFS, %.1f dBTP\n",
                    kind.name, decode.cpu / kMinutes, decode.wall / kMinutes, analysis.cpu / kMinutes,
                    analysis.wall / kMinutes, analysis.cpu / decode.cpu, result.integrated, result.truePeak);
        if (kind.decode == &decodeMp3) {
            int rate = 0;
            int channels = 0;
            const auto samples = decodedMp3(kind.path, rate, channels);
            const Cost ours = best(3, [&] { return engineMeterOnly(samples, rate, channels); });
            const Cost reference = best(3, [&] { return libebur128Only(samples, rate, channels); });
            std::printf("  %-28s the loudness meter alone on the decoded samples %.3f s: %.2f x the decode "
                        "(libebur128's %.3f s: %.2f x)\n",
                        "", ours.cpu / kMinutes, ours.cpu / decode.cpu, reference.cpu / kMinutes,
                        reference.cpu / decode.cpu);
        }
    }

    std::vector<fs::path> nine;
    for (int i = 1; i <= 9; ++i) {
        const fs::path copy = dir / ("playlist-" + std::to_string(i) + ".mp3");
        if (!fs::exists(copy)) {
            fs::copy_file(mp3, copy);
        }
        nine.push_back(copy);
    }
    const Cost playlist = analyse(nine);
    std::printf("klangor-loudness-playlist: nine %g-minute MP3s measured in %.2f s wall, %.2f s CPU (%.2f s CPU per "
                "file)\n",
                kMinutes, playlist.wall, playlist.cpu, playlist.cpu / 9);
    return 0;
}
