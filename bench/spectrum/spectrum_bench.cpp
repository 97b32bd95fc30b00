// Cost of one spectrum frame as the 50 ms timer runs it: the FFT request to the engine, the drawing and the copy
// into the paint box. Goal: well under 0.2 ms, so the timer never crowds the user-interface thread.
#include "audio/engine/manual_clock.h"
#include "spectrum/spectrumglue.h"
#include "spectrum/spectrumpaintbox.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace audio = klangor::audio;
namespace spectrum = klangor::spectrum;

namespace {

// A 1 kHz sine at half scale, as 16-bit mono PCM at 44100 Hz.
std::uint32_t sine(audio::Handle, void* buffer, std::uint32_t length, void* user)
{
    auto* phase = static_cast<double*>(user);
    auto* samples = static_cast<std::int16_t*>(buffer);
    const std::uint32_t count = length / sizeof(std::int16_t);
    for (std::uint32_t n = 0; n < count; ++n) {
        samples[n] = static_cast<std::int16_t>(16000.0 * std::sin(*phase));
        *phase += 2.0 * std::numbers::pi * 1000.0 / 44100.0;
    }
    return count * sizeof(std::int16_t);
}

// The paint box and renderer as the main window sets them up.
std::unique_ptr<spectrum::TSpectrum> setUp(spectrum::SpectrumPaintBox& box)
{
    box.resize(281, 49);
    auto renderer = spectrum::InitSpectrum(box.width(), box.height());
    renderer->setHeight(40);
    renderer->setWidth(4);
    return renderer;
}

void SpectrumFrame(benchmark::State& state)
{
    const auto clock = std::make_shared<audio::ManualClock>();
    audio::EngineOptions options;
    options.manualClock = clock;
    const std::unique_ptr<audio::Engine> engine = audio::createEngine(options);
    double phase = 0.0;
    if (!engine->Init(0, 44100, 0, nullptr, nullptr)) {
        state.SkipWithError("the engine's device 0 did not open");
        return;
    }
    const audio::Handle stream = engine->StreamCreate(44100, 1, 0, sine, &phase);
    engine->ChannelPlay(stream, false);
    clock->Advance(4410);
    spectrum::SpectrumPaintBox box;
    const auto renderer = setUp(box);
    for (auto _ : state) {
        spectrum::DrawSpectrum(*engine, stream, renderer.get(), box);
    }
    engine->StreamFree(stream);
}
BENCHMARK(SpectrumFrame)->Unit(benchmark::kMicrosecond);

// The renderer's share: drawing a frame with every bar moving and copying it into the box.
void SpectrumDrawAndCopy(benchmark::State& state)
{
    spectrum::SpectrumPaintBox box;
    const auto renderer = setUp(box);
    spectrum::TFFTData loud;
    loud.fill(0.2f);
    const spectrum::TFFTData silence{};
    bool odd = false;
    for (auto _ : state) {
        renderer->Draw(box, odd ? loud : silence, spectrum::SpectrumOffsetX, spectrum::SpectrumOffsetY);
        odd = !odd;
    }
}
BENCHMARK(SpectrumDrawAndCopy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
