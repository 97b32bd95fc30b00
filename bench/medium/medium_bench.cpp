// Figures for files on a slow or hanging medium (the tests' FUSE medium). Not a test: it prints what it measures.
//
//   klangor-medium-bench [--files DIR]
//
// --files: where the generated MP3s are kept between runs (default ./medium-bench-files).
//
// 1. Memory for nine loaded 5-minute MP3s (128 kbit/s) held whole, next to the same nine read as they play.
// 2. Slot 2 from the local disk while slot 1's medium hangs (3 s into slot 1, 1 s after slot 2 started): the longest
//    silent run of the mix over 5 s (device 0 on its own clock, in real time).
// 3. A playlist of nine 60-minute MP3s loaded through the console: from the slow medium (100 ms per open, 5 ms per
//    read), from the local disk in the background, and from the local disk on the window's thread as before: the
//    longest time the window's thread did not get to its event loop and that time in all (the least of three loads,
//    each a reload over nine loaded slots), and the time until all nine slots are ready (the most of three); next to
//    the window's thread with nothing to do.
// 4. Pages: one page of nine 5-minute MP3s, then eight pages of nine (72 files, each a path of its own, none in a
//    loudness cache), loaded through the console in the background as the program does: the time until every slot
//    holds its file and until every one is measured, and the heap held, eight pages against one.
#include "fuse_medium.h"
#include "jingleconsole.h"
#include "sound_files.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <klangor/audio/manual_clock.h>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

using namespace klangor::audio;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

long heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

// An MP3 of `minutes` at 128 kbit/s without an Info frame: a 10-second piece encoded once, its frames repeated.
fs::path longMp3(const fs::path& folder, double minutes)
{
    const fs::path piece = folder / "piece-10s.mp3";
    if (!fs::exists(piece)) {
        klangor::audio::test::writeMp3(piece, klangor::audio::test::sine(10.0, 44100, 2, 440.0, 0.3), 44100, 2, false);
    }
    const fs::path path = folder / ("long-" + std::to_string(static_cast<int>(minutes * 60)) + "s.mp3");
    if (!fs::exists(path)) {
        std::ifstream in(piece, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < static_cast<int>(minutes * 6); ++i) {
            out << bytes;
        }
    }
    return path;
}

void memoryFigure(const fs::path& folder)
{
    const fs::path fiveMinutes = longMp3(folder, 5.0);
    for (const std::int64_t limit : {std::int64_t{0}, std::int64_t{-1}}) {
        auto engine = createEngine({.manualClock = std::make_shared<ManualClock>(), .wholeFileLimit = limit});
        engine->Init(0, 44100, 0, nullptr, nullptr);
        const long before = heapBytes();
        std::vector<Handle> streams;
        for (int i = 0; i < 9; ++i) {
            streams.push_back(engine->StreamCreateFile(false, fiveMinutes.c_str(), 0, 0, 0));
        }
        const long after = heapBytes();
        std::printf("memory, nine 5-minute MP3s (%.1f MB each) %s: %.1f MB in all, %.2f MB per stream\n",
                    static_cast<double>(fs::file_size(fiveMinutes)) / 1e6,
                    limit == 0 ? "read as they play (before)" : "held whole", static_cast<double>(after - before) / 1e6,
                    static_cast<double>(after - before) / 9e6);
        for (const Handle stream : streams) {
            engine->StreamFree(stream);
        }
    }
}

void pagesFigure(const fs::path& folder)
{
    const fs::path fiveMinutes = longMp3(folder, 5.0);
    const fs::path pageFolder = folder / "pages";
    fs::create_directories(pageFolder);
    for (const int pages : {1, JingleConsole::maxPages}) {
        auto engine = createEngine({.manualClock = std::make_shared<ManualClock>()});
        engine->Init(0, 44100, 0, nullptr, nullptr);
        const long before = heapBytes();
        JingleConsole console(*engine);
        console.setBackgroundLoads(true);
        const auto start = Clock::now();
        for (int page = 1; page <= pages; ++page) {
            if (page > 1) {
                console.addPage(QStringLiteral("Seite %1").arg(page));
            }
            const fs::path list = pageFolder / ("page" + std::to_string(page) + ".lst");
            std::ofstream out(list, std::ios::binary);
            for (int n = 1; n <= JingleConsole::slotCount; ++n) {
                const fs::path file = pageFolder / ("p" + std::to_string(page) + "-" + std::to_string(n) + ".mp3");
                if (!fs::exists(file)) {
                    fs::create_hard_link(fiveMinutes, file);
                }
                out << file.string() << "\r\n";
            }
            out.close();
            QString message;
            if (!console.loadPlaylist(page, QString::fromStdString(list.string()), &message)) {
                std::fprintf(stderr, "%s\n", qPrintable(message));
            }
        }
        console.waitForLoads(600'000);
        const double readyMs = ms(Clock::now() - start);
        const auto measuring = [&] {
            for (int page = 1; page <= pages; ++page) {
                for (int n = 1; n <= JingleConsole::slotCount; ++n) {
                    if (console.slot(page, n).loudness.status == LOUDNESS_PENDING) {
                        return true;
                    }
                }
            }
            return false;
        };
        const auto end = Clock::now() + std::chrono::minutes(10);
        while (measuring() && Clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double measuredMs = ms(Clock::now() - start);
        const long held = heapBytes() - before;
        std::printf("%d page(s) of nine 5-minute MP3s: all ready after %.0f ms, all measured after %.0f ms%s, %.1f MB "
                    "held\n",
                    pages, readyMs, measuredMs, measuring() ? " (NOT all measured within 10 min)" : "",
                    static_cast<double>(held) / 1e6);
    }
}

void hangFigure(klangor::test::FuseMedium& medium, const fs::path& folder)
{
    // Slot 1: a long file read as it plays, from the medium; slot 2: a jingle on the local disk.
    const fs::path long1 = longMp3(folder, 60.0);
    fs::remove(medium.source() / "slot1.mp3");
    fs::create_hard_link(long1, medium.source() / "slot1.mp3");
    const fs::path jingle = folder / "jingle-10s.mp3";
    if (!fs::exists(jingle)) {
        klangor::audio::test::writeMp3(jingle, klangor::audio::test::sine(10.0, 44100, 2, 660.0, 0.3), 44100, 2, true);
    }
    constexpr std::size_t kCapacity = 44100 * 20;
    std::vector<float> left(kCapacity);
    std::atomic<std::size_t> recorded{0};
    std::atomic<bool> recording{false};
    auto engine = createEngine({.tap = [&](const float* stereo, std::uint32_t frames) {
        if (!recording.load()) {
            return;
        }
        const std::size_t at = recorded.load();
        const std::size_t n = std::min<std::size_t>(frames, kCapacity - at);
        for (std::size_t i = 0; i < n; ++i) {
            left[at + i] = stereo[2 * i];
        }
        recorded.store(at + n);
    }});
    engine->Init(0, 44100, 0, nullptr, nullptr);
    const Handle slot1 = engine->StreamCreateFile(false, (medium.mountPoint() / "slot1.mp3").c_str(), 0, 0, 0);
    const Handle slot2 = engine->StreamCreateFile(false, jingle.c_str(), 0, 0, 0);
    // 128 kbit/s: 16,000 bytes a second; the medium hangs 3 s into slot 1.
    medium.setRules(R"({"files": {"slot1.mp3": {"hang_after": 48000}}})");
    engine->ChannelPlay(slot1, false);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    recording.store(true);
    engine->ChannelPlay(slot2, false);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    recording.store(false);
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < recorded.load(); ++i) {
        run = std::fabs(left[i]) < 1e-4f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    std::printf("slot 2 from the local disk while slot 1's medium hangs (%s): longest silent run %.1f ms over "
                "%.1f s (slot 1 %s)\n",
                medium.hanging("slot1.mp3") ? "it hung all along" : "it did not hang", 1000.0 * longest / 44100.0,
                static_cast<double>(recorded.load()) / 44100.0,
                engine->ChannelIsActive(slot1) == ACTIVE_STALLED ? "stalled" : "not stalled");
    medium.setRules("{}");
    engine->StreamFree(slot1);
    engine->StreamFree(slot2);
}

// What of a gap between two 1 ms ticks the window's thread was held.
double heldPart(double gapMs)
{
    return gapMs > 2.0 ? gapMs - 1.0 : 0.0;
}

struct LoadFigure
{
    double longestBlockMs = 0;
    double heldMs = 0; // in all: every gap of more than 2 ms between the 1 ms ticks (timer slack is not a hold)
    double readyMs = 0;
    double callMs = 0; // of that, the call that starts the load
};

// The playlist is loaded twice into the same console and the second load is measured: it also frees the nine streams
// of the first. On the sound server's output where one answers (freeing a stream once waited there for the mixer),
// else on device 0.
LoadFigure loadNineOnce(const QString& playlist, bool background)
{
    auto engine = createEngine({.manualClock = std::make_shared<ManualClock>()});
    if (!engine->Init(1, 44100, 0, nullptr, nullptr)) {
        engine->Init(0, 44100, 0, nullptr, nullptr);
    }
    LoadFigure figure;
    {
        JingleConsole console(*engine);
        console.setBackgroundLoads(background);
        QString message;
        console.loadPlaylist(playlist, &message);
        while (console.loading()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QTimer ticks;
        ticks.setInterval(1);
        auto last = Clock::now();
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            figure.longestBlockMs = std::max(figure.longestBlockMs, ms(now - last));
            figure.heldMs += heldPart(ms(now - last));
            last = now;
        });
        Clock::time_point start;
        QTimer::singleShot(0, [&] {
            start = last = Clock::now();
            ticks.start();
            QString message;
            if (!console.loadPlaylist(playlist, &message)) {
                std::fprintf(stderr, "%s\n", qPrintable(message));
            }
            figure.callMs = ms(Clock::now() - last);
            figure.longestBlockMs = std::max(figure.longestBlockMs, figure.callMs);
            figure.heldMs += figure.callMs;
            last = Clock::now();
        });
        QTimer done;
        done.setInterval(1);
        QObject::connect(&done, &QTimer::timeout, [&] {
            if (!console.loading() && start != Clock::time_point{}) {
                figure.readyMs = ms(Clock::now() - start);
                QCoreApplication::quit();
            }
        });
        done.start();
        QCoreApplication::exec();
        int ready = 0;
        for (int n = 1; n <= JingleConsole::slotCount; ++n) {
            ready += console.slot(n).stream != 0 ? 1 : 0;
        }
        if (ready != 9) {
            std::fprintf(stderr, "only %d of nine slots are ready\n", ready);
        }
    }
    return figure;
}

// The reference: how long the window's thread goes without its event loop with nothing to do at all (a busy
// machine's scheduler alone), over `seconds`.
LoadFigure idleBlock(double seconds)
{
    LoadFigure figure;
    QTimer ticks;
    ticks.setInterval(1);
    auto last = Clock::now();
    const auto end = last + std::chrono::duration<double>(seconds);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        figure.longestBlockMs = std::max(figure.longestBlockMs, ms(now - last));
        figure.heldMs += heldPart(ms(now - last));
        last = now;
        if (now > end) {
            QCoreApplication::quit();
        }
    });
    ticks.start();
    QCoreApplication::exec();
    return figure;
}

// A shared machine's scheduler alone keeps a thread from its event loop for tens of milliseconds now and then, a real
// block every time: of three loads, the one held least is taken (and the slowest to be ready).
LoadFigure loadNine(const QString& playlist, bool background)
{
    LoadFigure best = loadNineOnce(playlist, background);
    for (int i = 0; i < 2; ++i) {
        const LoadFigure next = loadNineOnce(playlist, background);
        if (next.longestBlockMs < best.longestBlockMs) {
            best.longestBlockMs = next.longestBlockMs;
            best.callMs = next.callMs;
        }
        best.heldMs = std::min(best.heldMs, next.heldMs);
        best.readyMs = std::max(best.readyMs, next.readyMs);
    }
    return best;
}

void loadFigures(klangor::test::FuseMedium& medium, const fs::path& folder)
{
    const fs::path long60 = longMp3(folder, 60.0);
    auto writePlaylist = [&](const fs::path& where, const char* name) {
        const fs::path list = folder / name;
        std::ofstream out(list, std::ios::binary);
        for (int n = 1; n <= 9; ++n) {
            const std::string file = "nine-" + std::to_string(n) + ".mp3";
            if (!fs::exists(medium.source() / file)) {
                fs::create_hard_link(long60, medium.source() / file);
            }
            out << (where / file).string() << "\r\n";
        }
        return QString::fromStdString(list.string());
    };
    const QString fromMedium = writePlaylist(medium.mountPoint(), "medium.lst");
    const QString fromDisk = writePlaylist(medium.source(), "disk.lst");
    std::printf("nine 60-minute MP3s (%.1f MB each):\n", static_cast<double>(fs::file_size(long60)) / 1e6);
    medium.setRules(R"({"open_delay_ms": 100, "read_delay_ms": 5})");
    const LoadFigure slow = loadNine(fromMedium, true);
    medium.setRules("{}");
    const LoadFigure disk = loadNine(fromDisk, true);
    const LoadFigure before = loadNine(fromDisk, false);
    const LoadFigure idle = std::min({idleBlock(5.0), idleBlock(5.0), idleBlock(5.0)},
                                     [](const LoadFigure& a, const LoadFigure& b) { return a.heldMs < b.heldMs; });
    std::printf("  slow medium, loaded in the background:    window's thread held at most %7.1f ms (%7.1f ms in all), "
                "all ready after %8.1f ms (the load call: %.1f ms)\n",
                slow.longestBlockMs, slow.heldMs, slow.readyMs, slow.callMs);
    std::printf("  local disk, loaded in the background:     window's thread held at most %7.1f ms (%7.1f ms in all), "
                "all ready after %8.1f ms\n",
                disk.longestBlockMs, disk.heldMs, disk.readyMs);
    std::printf("  local disk, on the window's thread (as before): held at most %7.1f ms (%7.1f ms in all), all ready "
                "after %8.1f ms\n",
                before.longestBlockMs, before.heldMs, before.readyMs);
    std::printf("  reference, nothing loading for 5 s (least of three): held at most %7.1f ms (%7.1f ms in all: the "
                "scheduler)\n",
                idle.longestBlockMs, idle.heldMs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    fs::path folder = "medium-bench-files";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0) {
            folder = argv[i + 1];
        }
    }
    fs::create_directories(folder);
    folder = fs::absolute(folder);
    memoryFigure(folder);
    pagesFigure(folder);
    klangor::test::FuseMedium medium(folder / "fuse");
    if (!medium.available()) {
        std::fprintf(stderr, "FUSE cannot be mounted here: no medium figures\n");
        return 1;
    }
    hangFigure(medium, folder);
    loadFigures(medium, folder);
    return 0;
}
