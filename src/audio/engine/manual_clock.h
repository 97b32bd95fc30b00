// A clock for tests. An engine made with one (EngineOptions::manualClock) runs device 0, and the stand-ins for
// devices 1 and 2 that EngineOptions::nullOutput asks for, on it: they have no clock thread and mix only inside
// Advance(), on the caller's thread, so a test sees exactly what was mixed and when streams end.
#pragma once

#include "audio/engine/engine.h"

#include <cstdint>
#include <memory>

namespace klangor::audio {

class ClockedDevices;

class KLANGOR_AUDIO_EXPORT ManualClock
{
public:
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // Mixes `frames` frames on every device that runs on this clock, in step as on one clock, and runs the end
    // notifications that became due before it returns. False when no such device is open.
    bool Advance(std::uint32_t frames);

private:
    friend ClockedDevices& clockedDevices(ManualClock& clock);
    std::unique_ptr<ClockedDevices> devices_;
};

} // namespace klangor::audio
