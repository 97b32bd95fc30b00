#include "klangor/audio/manual_clock.h"

#include "clocked_devices.h"
#include "mixer.h"

#include <algorithm>

namespace klangor::audio {

void ClockedDevices::attach(int index, Mix mix)
{
    std::lock_guard lock(mixing_);
    devices_.at(static_cast<std::size_t>(index)) = std::move(mix);
}

void ClockedDevices::setAfterAdvance(std::function<void()> after)
{
    std::lock_guard lock(mixing_);
    afterAdvance_ = std::move(after);
}

bool ClockedDevices::advance(std::uint32_t frames)
{
    std::function<void()> after;
    {
        std::lock_guard lock(mixing_);
        if (std::none_of(devices_.begin(), devices_.end(), [](const Mix& mix) { return bool(mix); })) {
            return false;
        }
        // The devices move in step, block by block, as they would on one clock.
        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t n = std::min(frames - done, Mixer::kMaxBlock);
            for (const Mix& mix : devices_) {
                if (mix) {
                    mix(n);
                }
            }
            done += n;
        }
        after = afterAdvance_;
    }
    if (after) {
        after();
    }
    return true;
}

ManualClock::ManualClock()
    : devices_(std::make_unique<ClockedDevices>())
{ }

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
