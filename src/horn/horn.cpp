#include "horn/horn.h"

#include <cmath>

namespace {

// π to the full 64-bit mantissa of the x87 extended format; M_PI is only a double.
constexpr long double pi = 3.141592653589793238462643383279502884L;

// Truncation toward zero is only defined for values an integer can hold; anything beyond (or NaN) gives silence.
std::uint16_t lowSixteenBits(long double value)
{
    constexpr long double limit = 9.0e18L;
    if (!(value > -limit && value < limit)) {
        return 0;
    }
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(value));
}

} // namespace

std::uint32_t MakeSine(klangor::audio::Handle, void* buffer, std::uint32_t length, void* user)
{
    auto& horn = *static_cast<HornState*>(user);
    auto* out = static_cast<unsigned char*>(buffer);
    // Nobody else touches the phase while the stream plays, so it may live in a register between samples.
    double phase = horn.SineCount;
    for (std::uint32_t i = 0; i + 1 < length; i += 2) {
        if (phase > 1.0) {
            phase -= 1.0;
        }
        const long double value = sinl(static_cast<long double>(phase) * pi)
            * static_cast<long double>(horn.Amplitude.load(std::memory_order_relaxed));
        const std::uint16_t bits = lowSixteenBits(value);
        out[i] = static_cast<unsigned char>(bits & 0xff);
        out[i + 1] = static_cast<unsigned char>(bits >> 8);
        phase = static_cast<double>(phase + horn.Frequency.load(std::memory_order_relaxed) / 44100.0L);
    }
    horn.SineCount = phase;
    return length;
}

bool HupeAn(klangor::audio::Engine& engine, HornState& horn)
{
    // Two presses at once (two mouse buttons, a touch and a click) must not leave a tone sounding that no release
    // can reach: the stream the previous press made goes first. Freeing an already freed handle is refused
    // harmlessly.
    if (horn.SineStream != 0) {
        engine.StreamFree(horn.SineStream);
    }
    horn.SineStream = engine.StreamCreate(44100, 1, 0, MakeSine, &horn);
    // The callback owns the phase once the stream plays; this is the last moment the UI thread may touch it.
    horn.SineCount = 0.0;
    return engine.ChannelPlay(horn.SineStream, false);
}

void HupeAus(klangor::audio::Engine& engine, HornState& horn)
{
    engine.StreamFree(horn.SineStream);
}
