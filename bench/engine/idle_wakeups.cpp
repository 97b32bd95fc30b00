// Idle wake-ups: the engine set up as the program sets it up (device 0, then device 1, three file streams loaded
// with their end notifications, nothing playing), then for each of the process's threads the context switches
// over a stretch of time, per second. An idle player should leave the machine alone: apart from the output device
// itself, no engine thread should wake more than a few times a second.
//
// Usage: klangor-idle-wakeups [seconds]   (default 10; device 1 needs a sound server, e.g. scripts/test-servers)
#include "audio/engine/engine.h"
#include "support/sounds/sound_files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

using namespace klangor::audio;
namespace fs = std::filesystem;

namespace {

struct ThreadSwitches
{
    std::string name;
    long switches = 0; // voluntary and involuntary
};

std::map<std::string, ThreadSwitches> threadSwitches()
{
    std::map<std::string, ThreadSwitches> threads;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        ThreadSwitches t;
        std::ifstream(task.path() / "comm") >> t.name;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.find("ctxt_switches:") != std::string::npos) {
                t.switches += std::atol(line.substr(line.find(':') + 1).c_str());
            }
        }
        threads[task.path().filename().string()] = t;
    }
    return threads;
}

void endProc(Handle, Handle, std::uint32_t, std::uint64_t, void*) { }

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    test::TempDir dir;
    auto engine = createEngine();
    engine->Init(0, 44100, 0, nullptr, nullptr);
    const bool output = engine->Init(1, 44100, 0, nullptr, nullptr);
    std::printf("streams on %s\n", output ? "device 1 (the system's output)" : "device 0 (device 1 did not open)");
    for (int i = 0; i < 3; ++i) {
        const fs::path path = dir / ("jingle" + std::to_string(i) + ".mp3");
        test::writeMp3(path, test::sine(30.0, 44100, 2, 440.0 + 110.0 * i, 0.3), 44100, 2, true);
        const Handle stream = engine->StreamCreateFile(false, path.c_str(), 0, 0, 0);
        engine->ChannelSetSync(stream, SYNC_END, 0, endProc, nullptr);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1)); // let the read-ahead settle
    const auto before = threadSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = threadSwitches();

    std::printf("%-8s %-18s %12s\n", "thread", "name", "wakeups/s");
    double engineThreads = 0;
    for (const auto& [tid, t] : after) {
        const auto was = before.find(tid);
        const double perSecond
            = static_cast<double>(t.switches - (was == before.end() ? 0 : was->second.switches)) / seconds;
        std::printf("%-8s %-18s %12.1f\n", tid.c_str(), t.name.c_str(), perSecond);
        const bool main = tid == std::to_string(::getpid());
        const bool output = t.name == "klangor-output";
        if (!main && !output) {
            engineThreads += perSecond;
        }
    }
    std::printf("all threads but the main thread and the output device's: %.1f wakeups/s\n", engineThreads);
    return 0;
}
