// The signal horn: a tone synthesized sample by sample while the operator holds a button.
#pragma once

#include "audio/engine/engine.h"

#include <atomic>
#include <cstdint>

// Horn state, part of the console. Frequency and Amplitude are written by the UI thread at any time and
// read by the sample callback for every sample; each is one indivisible 64-bit value.
struct HornState
{
    double SineCount = 0.0; // phase in half periods; owned by the callback while the horn sounds
    std::atomic<double> Frequency{0.0}; // Hz; default 500.0
    std::atomic<double> Amplitude{0.0}; // peak on the 16-bit scale; default 32000.0
    klangor::audio::Handle SineStream = 0;
};
static_assert(std::atomic<double>::is_always_lock_free, "the horn's parameters must be lock-free");

// The horn's settings, and how the settings window's sliders give them: the sliders run reversed (their minimum at
// the top), so that up is louder and higher.
namespace hornsettings {
inline constexpr double defaultFrequency = 500.0; // Hz
inline constexpr double defaultAmplitude = 32000.0;
// The higher button never takes the pitch below this.
inline constexpr double frequencyFloor = 100.0;

// The loudness slider: Amplitude = 32767 - position. It starts at 800 (31967, a little under the default loudness,
// which only its first move gives up).
inline constexpr int amplitudeTop = 0;
inline constexpr int amplitudeBottom = 32767;
inline constexpr int amplitudeStart = 800;
inline constexpr int amplitudeStep = 500; // one press of louder or softer
constexpr double amplitudeAt(int position)
{
    return 32767.0 - position;
}

// The pitch slider: Frequency = 1000 - position.
inline constexpr int frequencyTop = 100;
inline constexpr int frequencyBottom = 1000;
inline constexpr int frequencyStart = 500;
inline constexpr int frequencyStep = 50; // one press of higher or lower
constexpr double frequencyAt(int position)
{
    return 1000.0 - position;
}
} // namespace hornsettings

// The user stream's callback: `user` is the HornState. Fills length/2 samples of a full-wave rectified sine
// (an odd last byte is left alone) and returns length.
std::uint32_t MakeSine(klangor::audio::Handle handle, void* buffer, std::uint32_t length, void* user);

// Horn on: a sounding horn is freed first, then a new stream is made, its phase set to 0 and started.
// Returns false when the start failed (the caller reports it; the engine's error code is still current).
bool HupeAn(klangor::audio::Engine& engine, HornState& horn);
// Horn off: frees the horn's stream; SineStream keeps the old value.
void HupeAus(klangor::audio::Engine& engine, HornState& horn);
