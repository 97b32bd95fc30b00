// An output device: a mixer and whatever runs it in time.
#pragma once

#include "mixer.h"

#include <functional>
#include <memory>

namespace klangor::audio {

class Device
{
public:
    virtual ~Device() = default;

    Mixer& mixer() { return mixer_; }
    // True when only Advance() moves the device, on the caller's thread.
    virtual bool manual() const { return false; }
    // Manual devices: mixes `frames` frames now.
    virtual void advance(std::uint32_t) { }
    // Underflow reports from the sound system.
    virtual std::uint64_t underruns() const { return 0; }

protected:
    Mixer mixer_;
};

using BlockTap = std::function<void(const float* stereo, std::uint32_t frames)>;

// A device without output. Manual ones move in Advance(); the others are run in real time by a clock thread.
// `tap` (may be empty) sees every mixed block on the mixing thread.
std::unique_ptr<Device> makeNullDevice(bool manual, BlockTap tap);

// The system's default output through PortAudio, or nullptr with `error` set (ERROR_DRIVER).
std::unique_ptr<Device> openPortAudioDevice(ErrorCode& error);

} // namespace klangor::audio
