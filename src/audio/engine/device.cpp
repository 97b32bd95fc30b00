#include "device.h"

#include <algorithm>
#include <cstdlib>

namespace klangor::audio {

std::uint32_t outputLatencyMs()
{
    constexpr unsigned long defaultMs = 40;
    constexpr unsigned long minMs = 5;
    constexpr unsigned long maxMs = 500;
    unsigned long ms = defaultMs;
    if (const char* text = std::getenv("KLANGOR_AUDIO_LATENCY_MS")) {
        ms = std::clamp(std::strtoul(text, nullptr, 10), minMs, maxMs);
    }
    return static_cast<std::uint32_t>(ms);
}

} // namespace klangor::audio
