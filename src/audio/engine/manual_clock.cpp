/*
 * Drives a set of mix callbacks from the caller's thread, so audio time passes only when advance()
 * is called. Callbacks are registered under an owner pointer, which later removes them. One mutex
 * guards both lists and is held while mixing, so detach() waits for a mix under way.
 */
#include "audio/engine/manual_clock.h"

#include "audio/engine/clocked_devices.h"
#include "audio/engine/mixer.h"

#include <algorithm>

namespace klangor::audio {

void ClockedDevices::attach(const void* owner, Mix mix)
{
    std::lock_guard lock(mixing_);
    devices_.emplace_back(owner, std::move(mix));
}

void ClockedDevices::detach(const void* owner)
{
    std::lock_guard lock(mixing_);
    std::erase_if(devices_, [owner](const auto& device) { return device.first == owner; });
}

void ClockedDevices::setAfterAdvance(const void* owner, std::function<void()> after)
{
    std::lock_guard lock(mixing_);
    // An owner has one callback at most: a new one replaces the old, an empty one just removes it.
    std::erase_if(afterAdvance_, [owner](const auto& entry) { return entry.first == owner; });
    if (after) {
        afterAdvance_.emplace_back(owner, std::move(after));
    }
}

bool ClockedDevices::advance(std::uint32_t frames)
{
    std::vector<std::function<void()>> after;
    {
        std::lock_guard lock(mixing_);
        if (devices_.empty()) {
            return false;
        }
        // The devices move in step, block by block, as they would on one clock.
        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t n = std::min(frames - done, Mixer::kMaxBlock);
            for (const auto& [owner, mix] : devices_) {
                mix(n);
            }
            done += n;
        }
        for (const auto& [owner, run] : afterAdvance_) {
            // Copied so that they run once the lock is released and may themselves attach or
            // detach.
            after.push_back(run);
        }
    }
    for (const auto& run : after) {
        run();
    }
    return true;
}

ManualClock::ManualClock()
    : devices_(std::make_unique<ClockedDevices>())
{ }

// Defined here because unique_ptr needs the complete ClockedDevices to delete it, and the header
// only declares that class.
ManualClock::~ManualClock() = default;

bool ManualClock::Advance(std::uint32_t frames)
{
    return devices_->advance(frames);
}

ClockedDevices& clockedDevices(ManualClock& clock)
{
    return *clock.devices_;
}

} // namespace klangor::audio
