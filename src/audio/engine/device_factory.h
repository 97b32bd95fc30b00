// Which device the engine opens for a device number: device 0 and the stand-in outputs for tests have no output;
// device 1 is the system's default output, of the kind the environment allows.
#pragma once

#include "device.h"

namespace klangor::audio {

// Device `index` (0 or 1) as `options` and KLANGOR_AUDIO_OUTPUT ask, or nullptr with `error` set.
std::unique_ptr<Device> openDevice(int index, const EngineOptions& options, Wakeup& events, ErrorCode& error);

} // namespace klangor::audio
