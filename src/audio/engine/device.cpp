/*
 * Reads the audio output settings from the environment, afresh on each call. A value that cannot
 * be used never fails the caller: it is reported on stderr and the default stands.
 */
#include "audio/engine/device.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace klangor::audio {

namespace {

// A setting from the environment that is not taken: said once per run.
void refuse(std::once_flag& once, const char* name, const char* value, const char* consequence)
{
    // Each setting passes its own static flag, so a complaint about one does not silence the
    // other.
    std::call_once(once, [&] { std::fprintf(stderr, "klangor: %s=%s %s\n", name, value, consequence); });
}

} // namespace

std::uint32_t outputLatencyMs()
{
    constexpr unsigned long defaultMs = 40;
    constexpr unsigned long minMs = 5;
    constexpr unsigned long maxMs = 500;
    const char* value = std::getenv("KLANGOR_AUDIO_LATENCY_MS");
    if (!value) {
        return defaultMs;
    }
    const std::string_view text(value);
    unsigned long ms = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    // The whole text must be digits: "40ms" stops at the m, and a sign or leading space fails at
    // once. A number too large for the type is refused as well, not clamped.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        static std::once_flag once;
        refuse(once, "KLANGOR_AUDIO_LATENCY_MS", value, "is no whole number of milliseconds; 40 ms kept");
        return defaultMs;
    }
    // Numbers out of range are clamped silently: 2 becomes 5 and 900 becomes 500.
    return static_cast<std::uint32_t>(std::clamp(ms, minMs, maxMs));
}

OutputKinds allowedOutputKinds()
{
    const char* value = std::getenv("KLANGOR_AUDIO_OUTPUT");
    const std::string_view kind = value ? value : "";
    if (kind == "pulse") {
        return {true, false};
    }
    if (kind == "portaudio") {
        return {false, true};
    }
    if (!kind.empty()) {
        static std::once_flag once;
        refuse(once, "KLANGOR_AUDIO_OUTPUT", value, "is neither pulse nor portaudio; both are tried");
    }
    // The member defaults of OutputKinds leave both kinds on, also after a refusal.
    return {};
}

} // namespace klangor::audio
