// libFuzzer target: arbitrary bytes as a sound file. A stream is either refused with an error code or plays to
// its end; nothing may crash, hang or leak. Build with -DKLANGOR_FUZZ=ON and clang, then e.g.
//   bin/klangor-engine-fuzz -max_total_time=300 corpus/
#include "audio/engine/engine.h"
#include "audio/engine/manual_clock.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

using namespace klangor::audio;

namespace {

ManualClock& fuzzClock()
{
    static const auto instance = std::make_shared<ManualClock>();
    return *instance;
}

Engine& engine()
{
    static const std::unique_ptr<Engine> instance = [] {
        auto e = createEngine({.manualClock = std::shared_ptr<ManualClock>(&fuzzClock(), [](ManualClock*) {})});
        e->Init(0, 44100, 0, nullptr, nullptr);
        return e;
    }();
    return *instance;
}

const std::string& inputPath()
{
    static const std::string path = "/tmp/klangor-engine-fuzz-" + std::to_string(::getpid()) + ".bin";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (FILE* file = std::fopen(inputPath().c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }
    Engine& e = engine();
    const Handle stream = e.StreamCreateFile(false, inputPath().c_str(), 0, 0, 0);
    if (stream == 0) {
        const int error = e.ErrorGetCode();
        if (error < ERROR_UNKNOWN || error > ERROR_NOTAVAIL || error == OK) {
            __builtin_trap(); // a failure must say why
        }
        return 0;
    }
    const std::uint64_t length = e.ChannelGetLength(stream, POS_BYTE);
    e.ChannelPlay(stream, false);
    // Play it through, but not forever: a long valid file is cut after a few seconds.
    for (int i = 0; i < 40 && e.ChannelIsActive(stream) == ACTIVE_PLAYING; ++i) {
        fuzzClock().Advance(4096);
    }
    float fft[513];
    e.ChannelGetData(stream, fft, DATA_FFT1024);
    e.ChannelSetPosition(stream, length / 2 / 4 * 4, POS_BYTE);
    e.ChannelPlay(stream, false);
    fuzzClock().Advance(4096);
    e.StreamFree(stream);
    return 0;
}
