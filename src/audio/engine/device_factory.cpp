#include "audio/engine/device_factory.h"

#include "audio/engine/clocked_devices.h"
#include "audio/engine/manual_clock.h"

namespace klangor::audio {

bool serverOutputs(const EngineOptions& options)
{
    return !options.nullOutput && allowedOutputKinds().pulse;
}

std::unique_ptr<Device> openDevice(int index, const EngineOptions& options, const std::string& output, Wakeup& events,
                                   ErrorCode& error)
{
    if (index == 0 || options.nullOutput) {
        if (options.manualClock) {
            return makeManualDevice(clockedDevices(*options.manualClock), index == 0 ? options.tap : BlockTap{},
                                    events);
        }
        return makeNullDevice(index == 0 ? options.tap : BlockTap{}, events);
    }
    // The sound server's own protocol first, PortAudio where no server answers: for the system's default output of the
    // hall only. PortAudio knows none of the server's outputs, and a pre-listen there would be the hall's output.
    const OutputKinds kinds = allowedOutputKinds();
    if (index == 2 && !kinds.pulse) {
        error = ERROR_NOTAVAIL;
        return nullptr;
    }
    std::unique_ptr<Device> device;
    if (kinds.pulse) {
        device = openPulseDevice(events, output, error);
    }
    if (!device && kinds.portAudio && index == 1 && output.empty()) {
        device = openPortAudioDevice(events, error);
    }
    return device;
}

} // namespace klangor::audio
