// Which device the engine opens for a device number: device 0 and the stand-in outputs for tests have no output;
// device 1 is the hall output, of the kind the environment allows; device 2, the pre-listen output, is the sound
// server's only.
#pragma once

#include "audio/engine/device.h"

namespace klangor::audio {

// Device `index` (0, 1 or 2) as `options` and KLANGOR_AUDIO_OUTPUT ask, on the sound server's output named `output`
// (empty: the system's default), or nullptr with `error` set.
std::unique_ptr<Device> openDevice(int index, const EngineOptions& options, const std::string& output, Wakeup& events,
                                   ErrorCode& error);

// Whether the outputs are the sound server's to choose: not with KLANGOR_AUDIO_OUTPUT=portaudio, nor with the
// stand-in outputs for tests.
bool serverOutputs(const EngineOptions& options);

} // namespace klangor::audio
