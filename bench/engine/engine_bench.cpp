// Figures for the audio engine. Not a test: it prints what it measures.
//
//   klangor-engine-bench [--seconds N] [--files DIR] [--bad-files]
//
// --seconds:   how long the underrun run lasts (default 10; 60 for the full figure).
// --files:     where the generated MP3/WAV files are kept between runs (default ./engine-bench-files); the
//              100-minute MP3 takes a while to encode the first time.
// --bad-files: only the figure for bad files (the window waits for StreamCreateFile).
// Device 1 (start latency, underruns) needs a sound server, e.g. the one scripts/test-servers starts.
#include "audio/engine/engine.h"
#include "audio/engine/manual_clock.h"
#include "support/sounds/sound_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace klangor::audio;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of the calling thread alone, in seconds. Work done on other threads, such as file
// reading ahead, does not show up in a difference of two calls, so both calls must come from the
// thread whose work is measured.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Resident memory in bytes.
long residentBytes()
{
    // statm gives its first two fields, total and resident size, in pages, hence the page size
    // factor below. The total is read only to get past it.
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

long heapBytes()
{
    // uordblks counts the bytes in use inside malloc's arenas, hblkhd those in blocks malloc maps
    // separately. Large buffers can land in either, so only the sum shows what a stream takes.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

// makeFiles fills this by position, so a new or moved field must change its initialiser list in
// the same way.
struct Files
{
    fs::path mp3Short; // 5 minutes, Info frame
    fs::path mp3ShortNoInfo; // 5 minutes, no Info frame
    fs::path mp3Long; // 100 minutes, Info frame
    fs::path mp3LongNoInfo; // 100 minutes, no Info frame
    fs::path wav; // 5 minutes, 44.1 kHz
    fs::path wav48k; // 5 minutes, 48 kHz (resampled)
};

// The same file without its first frame, LAME's Info frame (which holds no audio).
void stripInfoFrame(const fs::path& from, const fs::path& to)
{
    const auto bytes = klangor::audio::test::readBytes(from);
    // Bit 1 of the third header byte is the MPEG padding bit: when it is set, the frame is one
    // byte longer. This reads the header at byte 0, so the file must start with its first frame
    // and not with a tag.
    const int padding = (bytes[2] >> 1) & 1;
    // Frame length of a Layer III frame at 128 kbit/s and 44.1 kHz: 144 * 128000 / 44100 is 417 in
    // whole numbers, so 417 or, with padding, 418 bytes. A different bit rate or sample rate in
    // the generated files needs different constants here, or the cut misses the frame boundary.
    const std::size_t frame = 144 * 128000 / 44100 + static_cast<std::size_t>(padding);
    klangor::audio::test::writeBytes(to,
                                     std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(frame), bytes.end()));
}

Files makeFiles(const fs::path& dir)
{
    using namespace klangor::audio::test;
    fs::create_directories(dir);
    Files f{dir / "5min.mp3",          dir / "5min-noinfo.mp3", dir / "100min.mp3",
            dir / "100min-noinfo.mp3", dir / "5min.wav",        dir / "5min-48k.wav"};
    // A file that exists is kept without looking at its contents. After a change to how one is
    // generated, the old copy in the directory has to be deleted for the change to take effect.
    auto make = [](const fs::path& path, auto write) {
        if (!fs::exists(path)) {
            std::printf("writing %s ...\n", path.c_str());
            // Output to a pipe or a file is buffered, so without the flush the message would not
            // show until long after the slow encoding it announces.
            std::fflush(stdout);
            write(path);
        }
    };
    make(f.mp3Short, [](const fs::path& p) { writeMp3(p, sine(300, 44100, 2, 440.0, 0.3), 44100, 2, true); });
    // Reads the file made by the step before, so the two must stay in this order; the same goes
    // for the 100-minute pair.
    make(f.mp3ShortNoInfo, [&](const fs::path& p) { stripInfoFrame(f.mp3Short, p); });
    make(f.mp3Long, [](const fs::path& p) { writeMp3(p, sine(6000, 44100, 2, 440.0, 0.3), 44100, 2, true); });
    make(f.mp3LongNoInfo, [&](const fs::path& p) { stripInfoFrame(f.mp3Long, p); });
    make(f.wav, [](const fs::path& p) { writeWav(p, sine(300, 44100, 2, 660.0, 0.3), 44100, 2); });
    make(f.wav48k, [](const fs::path& p) { writeWav(p, sine(300, 48000, 2, 550.0, 0.3), 48000, 2); });
    return f;
}

// Stream callback that answers each request in full with zeros, so the user stream in mixerCost
// keeps running and its source costs little more than clearing the buffer.
std::uint32_t silence(Handle, void* buffer, std::uint32_t length, void*)
{
    std::memset(buffer, 0, length);
    return length;
}

void createTimes(const Files& files)
{
    std::printf(
        "\nStreamCreateFile (file in the page cache, median of 5; goal < 20 ms for 5 min, < 250 ms for 100 min)\n");
    const auto clock = std::make_shared<ManualClock>();
    auto engine = createEngine({.manualClock = clock});
    engine->Init(0, 44100, 0, nullptr, nullptr);
    for (const auto& [name, path] :
         {std::pair{"5 min MP3, Info frame", files.mp3Short},
          std::pair{"5 min MP3, no Info frame", files.mp3ShortNoInfo},
          std::pair{"100 min MP3, Info frame", files.mp3Long},
          std::pair{"100 min MP3, no Info frame", files.mp3LongNoInfo}, std::pair{"5 min WAV 44.1 kHz", files.wav},
          std::pair{"5 min WAV 48 kHz", files.wav48k}}) {
        (void)klangor::audio::test::readBytes(path); // into the page cache
        std::vector<double> times;
        double seconds = 0;
        for (int i = 0; i < 5; ++i) {
            // Only the open is timed. The length query and the free come after the stop of the
            // watch, and the length kept for printing is that of the last round.
            const auto start = Clock::now();
            const Handle stream = engine->StreamCreateFile(false, path.c_str(), 0, 0, 0);
            times.push_back(ms(Clock::now() - start));
            seconds = engine->ChannelBytes2Seconds(stream, engine->ChannelGetLength(stream, POS_BYTE));
            engine->StreamFree(stream);
        }
        std::sort(times.begin(), times.end());
        // With five sorted times, index 2 is the median, 0 the fastest and 4 the slowest.
        std::printf("  %-28s %7.2f ms  (min %.2f, max %.2f; length %.4f s)\n", name, times[2], times[0], times[4],
                    seconds);
    }
}

// The bad files the operator may pick: each must be opened or refused within 100 ms, since the window waits.
void badFileOpenTimes(const fs::path& dir, const fs::path& reference)
{
    using namespace klangor::audio::test;
    std::printf("\nStreamCreateFile on bad files (page cache, median of 5; goal: the worst <= 100 ms), as a ratio to "
                "the 5 min MP3 with Info frame\n");
    const fs::path bad = dir / "bad";
    fs::create_directories(bad);
    // The fixed seed gives the same noise in each run, so figures can be compared between runs.
    std::mt19937 random(15);
    // The calls share one generator, and each carries on where the last stopped. Adding or moving
    // a call changes the bytes of the files written after it.
    auto noise = [&random](std::size_t n) {
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        return bytes;
    };
    constexpr std::size_t k21MB = 21 * 1024 * 1024;
    writeMp3(bad / "short.mp3", sine(1.5, 44100, 2, 440.0, 0.3), 44100, 2, true);
    const auto shortMp3 = readBytes(bad / "short.mp3");
    // An empty ID3v2 tag is just its 10-byte header, so 22,020,096 / 10 gives 2,202,009 tags,
    // about 21 MB to get through before the first audio frame.
    writeBytes(bad / "tag-chain.mp3", withEmptyId3Tags(k21MB / 10, shortMp3));
    auto tail = shortMp3;
    const auto garbage = noise(k21MB);
    tail.insert(tail.end(), garbage.begin(), garbage.end());
    writeBytes(bad / "garbage-after-audio.mp3", tail);
    auto damaged = readBytes(reference);
    const auto middle = noise(60 * 1024);
    // The noise is inserted, not written over the music: the second half of the file follows it
    // unchanged, so there is valid audio again after 61,440 bytes.
    damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(damaged.size() / 2), middle.begin(), middle.end());
    writeBytes(bad / "damaged-5min.mp3", damaged);
    writeBytes(bad / "noise.mp3", noise(k21MB));
    writeBytes(bad / "noise.wav", noise(k21MB));
    // A pipe left from an earlier run would make mkfifo fail. Removing a path that does not exist
    // is no error, so the first run passes here too.
    fs::remove(bad / "pipe.mp3");
    ::mkfifo((bad / "pipe.mp3").c_str(), 0600);

    const auto clock = std::make_shared<ManualClock>();
    auto engine = createEngine({.manualClock = clock});
    engine->Init(0, 44100, 0, nullptr, nullptr);
    int error = 0;
    // Returns the median of five opens and, as a side result, leaves the error code of the last
    // one in error. A refused file is timed in the same way as one that opens.
    auto median = [&engine, &error](const fs::path& path) {
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            const auto start = Clock::now();
            const Handle stream = engine->StreamCreateFile(false, path.c_str(), 0, 0, 0);
            times.push_back(ms(Clock::now() - start));
            // Read before StreamFree, so that the code belongs to the open and not to the call
            // that follows it.
            error = engine->ErrorGetCode();
            engine->StreamFree(stream);
        }
        std::sort(times.begin(), times.end());
        return times[2];
    };
    (void)readBytes(reference);
    const double referenceMs = median(reference);
    std::printf("  %-40s %8.2f ms\n", "reference: 5 min MP3, Info frame", referenceMs);
    double worst = 0;
    for (const auto& [name, file] :
         {std::pair{"21 MB of empty ID3v2 tags", "tag-chain.mp3"},
          std::pair{"1.5 s MP3, then 21 MB of noise", "garbage-after-audio.mp3"},
          std::pair{"5 min MP3, 60 KB of noise in the middle", "damaged-5min.mp3"},
          std::pair{"21 MB of noise named .mp3", "noise.mp3"}, std::pair{"21 MB of noise named .wav", "noise.wav"},
          std::pair{"named pipe", "pipe.mp3"}}) {
        const fs::path path = bad / file;
        // The named pipe must be left out: nobody writes to it, so opening it for reading here
        // would block the benchmark.
        if (fs::is_regular_file(path)) {
            (void)readBytes(path);
        }
        // This call also sets error, so it has to come before the line that prints it.
        const double t = median(path);
        worst = std::max(worst, t);
        std::printf("  %-40s %8.2f ms  (%.1f x reference; error code %d)\n", name, t, t / referenceMs, error);
    }
    std::printf("  worst %.2f ms = %.1f x reference\n", worst, worst / referenceMs);
}

void memoryPerStream(const Files& files)
{
    std::printf("\nMemory per open stream (9 streams of the 100-minute MP3; goal < 4 MiB)\n");
    const auto clock = std::make_shared<ManualClock>();
    auto engine = createEngine({.manualClock = clock});
    engine->Init(0, 44100, 0, nullptr, nullptr);
    // The baseline is taken after Init, so the engine's own memory is not shared out among the
    // streams.
    const long rssBefore = residentBytes();
    const long heapBefore = heapBytes();
    std::vector<Handle> streams;
    for (int i = 0; i < 9; ++i) {
        streams.push_back(engine->StreamCreateFile(false, files.mp3Long.c_str(), 0, 0, 0));
        engine->ChannelPlay(streams.back(), false);
    }
    // The clock counts frames: 441,000 of them are 10 s of playback. The streams stay open until
    // both readings below are taken.
    clock->Advance(10 * 44100); // let every reader fill its ring
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double mib = 1024.0 * 1024.0;
    std::printf("  heap %.2f MiB, resident %.2f MiB per stream (thread stacks are reserved, not resident)\n",
                static_cast<double>(heapBytes() - heapBefore) / 9 / mib,
                static_cast<double>(residentBytes() - rssBefore) / 9 / mib);
}

// Opens nine file streams without starting them, covering each kind of file, three of them twice.
// The handles are only valid with the engine passed in.
std::vector<Handle> openNine(Engine& engine, const Files& files)
{
    const fs::path paths[] = {files.mp3Short, files.mp3ShortNoInfo, files.mp3Long, files.mp3LongNoInfo, files.wav,
                              files.wav48k,   files.mp3Short,       files.wav,     files.mp3Long};
    std::vector<Handle> streams;
    for (const auto& path : paths) {
        streams.push_back(engine.StreamCreateFile(false, path.c_str(), 0, 0, 0));
        // At 0.1 each, even nine full-scale streams add up to 0.9 and stay below full scale.
        engine.ChannelSetAttribute(streams.back(), ATTRIB_VOL, 0.1f);
    }
    return streams;
}

void mixerCost(const Files& files)
{
    std::printf("\nMixer cost: 9 file streams + 1 user stream, 128-frame blocks on the manual clock (goal < 2 %% of "
                "one core)\n");
    const auto clock = std::make_shared<ManualClock>();
    auto engine = createEngine({.manualClock = clock});
    engine->Init(0, 44100, 0, nullptr, nullptr);
    auto streams = openNine(*engine, files);
    streams.push_back(engine->StreamCreate(44100, 1, 0, &silence, nullptr));
    for (const Handle stream : streams) {
        engine->ChannelPlay(stream, false);
    }
    // Whole blocks only: 882,000 frames / 128 is 6890, a little under 20 s. The audio length below
    // is therefore worked out from kBlocks and not taken as 20.
    constexpr int kBlocks = 20 * 44100 / 128; // 20 s of audio
    // One block goes through before the clocks are read, so the cost of the streams' first block
    // stays out of the figure.
    clock->Advance(128);
    const double cpuStart = threadCpuSeconds();
    const auto wallStart = Clock::now();
    for (int i = 0; i < kBlocks; ++i) {
        clock->Advance(128);
    }
    // Waiting for a reader adds to the wall time but hardly to this. As an example, 100 ms of CPU
    // for 20 s of audio prints as 0.5 %.
    const double cpu = threadCpuSeconds() - cpuStart;
    const double audio = kBlocks * 128.0 / 44100.0;
    std::printf("  %.3f %% of real time (mixing thread CPU %.1f ms for %.1f s of audio; wall %.0f ms incl. waits for "
                "readers)\n",
                100.0 * cpu / audio, cpu * 1e3, audio, ms(Clock::now() - wallStart));
}

// Shared by startLatency and the stream callback, which may run on another thread, hence atomic.
// armed asks for one time stamp; firstPull holds it in clock ticks, with 0 meaning that no pull
// has come yet.
std::atomic<bool> armed{false};
std::atomic<std::int64_t> firstPull{0};

std::uint32_t stamp(Handle, void* buffer, std::uint32_t length, void*)
{
    // The exchange clears the flag while testing it, so just the first pull after arming leaves a
    // stamp and later ones cannot overwrite it.
    if (armed.exchange(false)) {
        firstPull.store(Clock::now().time_since_epoch().count());
    }
    std::memset(buffer, 0, length);
    return length;
}

void startLatency()
{
    std::printf("\nStart latency on device 1: ChannelPlay to the stream's first samples mixed into a device period "
                "(goal <= 2.9 ms)\n");
    auto engine = createEngine();
    engine->Init(0, 44100, 0, nullptr, nullptr);
    if (!engine->Init(1, 44100, 0, nullptr, nullptr)) {
        std::printf("  skipped: device 1 does not open (error %d)\n", engine->ErrorGetCode());
        return;
    }
    const Handle stream = engine->StreamCreate(44100, 1, 0, &stamp, nullptr);
    std::vector<double> latencies;
    for (int i = 0; i < 50; ++i) {
        engine->ChannelStop(stream);
        // Pauses of 7 to 11 ms in turn shift the start against the device's period, so the starts
        // do not all fall at the same point of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(7 + i % 5));
        // Cleared before arming. The other way round, a pull between the two lines could have its
        // stamp wiped, and the wait below would miss it.
        firstPull.store(0);
        armed.store(true);
        const auto start = Clock::now();
        engine->ChannelPlay(stream, false);
        while (firstPull.load() == 0 && Clock::now() - start < std::chrono::seconds(1)) {
            std::this_thread::yield();
        }
        // The stamp is the raw tick count of the same clock, so it turns back into a
        // Clock::duration and can be subtracted from the start's time since the epoch.
        latencies.push_back(ms(Clock::duration(firstPull.load()) - start.time_since_epoch()));
    }
    std::sort(latencies.begin(), latencies.end());
    // Of 50 sorted values, index 25 is the upper of the two middle ones, 45 stands for the 90th
    // percentile and 49 is the largest.
    std::printf("  median %.2f ms, 90th percentile %.2f ms, max %.2f ms (50 starts)\n", latencies[25], latencies[45],
                latencies[49]);
}

void underruns(const Files& files, int seconds)
{
    std::printf("\nUnderruns: 9 streams for %d s with both cores kept busy\n", seconds);
    auto engine = createEngine();
    engine->Init(0, 44100, 0, nullptr, nullptr);
    // A failure here does not end the run: the streams then play on device 0, and the line printed
    // next says so.
    const bool output = engine->Init(1, 44100, 0, nullptr, nullptr);
    std::printf("  on %s\n", output ? "device 1 (sound server)" : "device 0 (no output; device 1 did not open)");
    auto streams = openNine(*engine, files);
    for (const Handle stream : streams) {
        engine->ChannelPlay(stream, false);
    }
    // The first second without load: what a sound server reports while a stream settles is counted apart.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The counters keep running, so this snapshot is subtracted at the end: 2 underflows here and
    // 5 at the end print as 2 and 3.
    const EngineStats settled = engine->Stats();
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    // hardware_concurrency may return 0 when the number is not known; at least two threads are
    // started in any case.
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) {
        busy.emplace_back([&stop] {
            // volatile keeps the compiler from dropping a loop whose result nobody uses, which
            // would leave no load.
            volatile double x = 1.0;
            while (!stop.load(std::memory_order_relaxed)) {
                x = x * 1.0000001 + 1e-9;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop.store(true);
    // The threads hold a reference to stop, so they must have ended before it goes out of scope.
    for (auto& t : busy) {
        t.join();
    }
    const EngineStats stats = engine->Stats();
    std::printf("  first second without load: device underflows %llu, read-ahead ran dry %llu times\n",
                static_cast<unsigned long long>(settled.deviceUnderruns),
                static_cast<unsigned long long>(settled.bufferUnderruns));
    std::printf("  under load: device underflows %llu, read-ahead ran dry %llu times\n",
                static_cast<unsigned long long>(stats.deviceUnderruns - settled.deviceUnderruns),
                static_cast<unsigned long long>(stats.bufferUnderruns - settled.bufferUnderruns));
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 10;
    fs::path dir = "engine-bench-files";
    bool badFilesOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bad-files") == 0) {
            badFilesOnly = true;
        } else if (i + 1 < argc && std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::atoi(argv[++i]);
        } else if (i + 1 < argc && std::strcmp(argv[i], "--files") == 0) {
            dir = argv[++i];
        }
    }
    // Makes just the one reference file, which spares the long encoding of the 100-minute MP3.
    // Name and contents match makeFiles' first file, and a later full run picks it up as it is, so
    // the two calls must be kept the same.
    if (badFilesOnly) {
        fs::create_directories(dir);
        const fs::path reference = dir / "5min.mp3";
        if (!fs::exists(reference)) {
            klangor::audio::test::writeMp3(reference, klangor::audio::test::sine(300, 44100, 2, 440.0, 0.3), 44100, 2,
                                           true);
        }
        badFileOpenTimes(dir, reference);
        return 0;
    }
    const Files files = makeFiles(dir);
    createTimes(files);
    badFileOpenTimes(dir, files.mp3Short);
    memoryPerStream(files);
    mixerCost(files);
    startLatency();
    underruns(files, seconds);
    return 0;
}
