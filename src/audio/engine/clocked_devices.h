// The engine's side of a ManualClock: the devices that run on it and what runs after each advance.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

namespace klangor::audio {

class ClockedDevices
{
public:
    using Mix = std::function<void(std::uint32_t frames)>;

    // Held while a device on this clock mixes or takes its commands, whichever thread does it.
    std::mutex& mixing() { return mixing_; }
    // Device `index` mixes through `mix` from now on; an empty `mix` takes it off the clock.
    void attach(int index, Mix mix);
    // Runs after every advance, outside the mixing lock: the engine's due end notifications. Empty: nothing.
    void setAfterAdvance(std::function<void()> after);

    bool advance(std::uint32_t frames);

private:
    std::mutex mixing_;
    std::array<Mix, 3> devices_; // by device number
    std::function<void()> afterAdvance_;
};

class ManualClock;
ClockedDevices& clockedDevices(ManualClock& clock);

} // namespace klangor::audio
