#include "device.h"
#include "stream_producer.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <pa_linux_alsa.h>
#include <portaudio.h>

namespace klangor::audio {

namespace {

// 128 frames per period and an explicit latency of about 5 ms: PortAudio's default low latency doubles the delay
// from play to sound through the ALSA pulse plugin.
constexpr unsigned long kPeriodFrames = 128;
constexpr double kLatencySeconds = 0.005;
// A sound server may take most of a second before it asks for the first periods of a new stream. Opening waits for
// them (up to this long), so that the first ChannelPlay after Init sounds at once like every later one. The first
// few callbacks only fill the device's buffer; more periods than any buffer holds show the stream really runs.
constexpr auto kFirstPeriodsWait = std::chrono::seconds(3);
constexpr std::uint64_t kFirstPeriods = 16;

std::mutex& portAudioMutex()
{
    static std::mutex mutex; // Pa_Initialize and Pa_Terminate are not thread-safe
    return mutex;
}

// PortAudio tries every ALSA device while it starts, and ALSA reports each one that is not there on stderr.
// Those reports are not errors of ours; PortAudio's own result says whether an output was found.
void quietAlsa(const char*, int, const char*, int, const char*, ...) { }

class PortAudioDevice final : public Device
{
public:
    using Device::Device;

    ~PortAudioDevice() override
    {
        if (stream_) {
            Pa_StopStream(stream_);
            Pa_CloseStream(stream_);
        }
        if (initialized_) {
            std::lock_guard lock(portAudioMutex());
            Pa_Terminate();
        }
    }

    bool open()
    {
        {
            std::lock_guard lock(portAudioMutex());
            snd_lib_error_set_handler(&quietAlsa);
            initialized_ = Pa_Initialize() == paNoError;
            snd_lib_error_set_handler(nullptr);
        }
        if (!initialized_) {
            return false;
        }
        const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
        if (!info || info->maxOutputChannels < 2) {
            return false;
        }
        PaStreamParameters output{};
        output.device = device;
        output.channelCount = 2;
        output.sampleFormat = paFloat32;
        output.suggestedLatency = kLatencySeconds;
        if (Pa_OpenStream(&stream_, nullptr, &output, kEngineRate, kPeriodFrames, paNoFlag, &PortAudioDevice::callback,
                          this)
            != paNoError) {
            stream_ = nullptr;
            return false;
        }
        // PortAudio's ALSA callback thread runs at normal priority unless asked; with both cores busy that is
        // what lets the period run dry. Where the system refuses real-time priority it stays as it was.
        if (const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi); api && api->type == paALSA) {
            PaAlsa_EnableRealtimeScheduling(stream_, 1);
        }
        if (Pa_StartStream(stream_) != paNoError) {
            return false;
        }
        started_.waitFor(kFirstPeriodsWait);
        return true;
    }

    std::uint64_t underruns() const override { return underruns_.load(std::memory_order_relaxed); }

private:
    static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* self)
    {
        auto* device = static_cast<PortAudioDevice*>(self);
        if ((flags & paOutputUnderflow) != 0) {
            device->underruns_.fetch_add(1, std::memory_order_relaxed);
        }
        device->mixer_.mix(static_cast<float*>(output), static_cast<std::uint32_t>(frames), false);
        if (device->periods_.fetch_add(1, std::memory_order_relaxed) + 1 == kFirstPeriods) {
            device->started_.post();
        }
        return paContinue;
    }

    bool initialized_ = false;
    PaStream* stream_ = nullptr;
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<std::uint64_t> periods_{0};
    Wakeup started_; // posted by the callback once the stream really runs
};

} // namespace

std::unique_ptr<Device> openPortAudioDevice(Wakeup& events, ErrorCode& error)
{
    auto device = std::make_unique<PortAudioDevice>(events);
    if (!device->open()) {
        error = ERROR_DRIVER;
        return nullptr;
    }
    return device;
}

} // namespace klangor::audio
