// The engine's side of a ManualClock: the devices that run on it and what runs after each advance. Several engines
// may share one clock (a test that wraps one engine in another, or makes a new one while the old still exists): each
// device and each engine comes and goes on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace klangor::audio {

class ClockedDevices
{
public:
    using Mix = std::function<void(std::uint32_t frames)>;

    // Held while a device on this clock mixes or takes its commands, whichever thread does it.
    std::mutex& mixing() { return mixing_; }
    // `owner` (a device) mixes through `mix` from now on, after the devices attached before it; detach() takes it
    // off the clock.
    void attach(const void* owner, Mix mix);
    void detach(const void* owner);
    // `after` runs after every advance, outside the mixing lock, until `owner` (an engine) takes it back with an
    // empty one: the engine's due end notifications.
    void setAfterAdvance(const void* owner, std::function<void()> after);

    bool advance(std::uint32_t frames);

private:
    std::mutex mixing_;
    std::vector<std::pair<const void*, Mix>> devices_;
    std::vector<std::pair<const void*, std::function<void()>>> afterAdvance_;
};

class ManualClock;
ClockedDevices& clockedDevices(ManualClock& clock);

} // namespace klangor::audio
