#include "device_factory.h"

#include "clocked_devices.h"
#include "klangor/audio/manual_clock.h"

namespace klangor::audio {

std::unique_ptr<Device> openDevice(int index, const EngineOptions& options, Wakeup& events, ErrorCode& error)
{
    if (index == 0 || options.nullOutput) {
        if (options.manualClock) {
            return makeManualDevice(clockedDevices(*options.manualClock), index, index == 0 ? options.tap : BlockTap{},
                                    events);
        }
        return makeNullDevice(index == 0 ? options.tap : BlockTap{}, events);
    }
    // The sound server's own protocol first, PortAudio where no server answers.
    const OutputKinds kinds = allowedOutputKinds();
    std::unique_ptr<Device> device;
    if (kinds.pulse) {
        device = openPulseDevice(events, error);
    }
    if (!device && kinds.portAudio) {
        device = openPortAudioDevice(events, error);
    }
    return device;
}

} // namespace klangor::audio
