#include "audio/engine/device.h"
#include "audio/engine/stream_producer.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <pa_linux_alsa.h>
#include <portaudio.h>
#include <pthread.h>
#include <thread>

namespace klangor::audio {

namespace {

// 128 frames per period, and as much buffered as the native output keeps (outputLatencyMs). Through ALSA's plugin
// for the sound server, 5 ms stalled for two seconds after each underrun, five times in 30 s on an idle machine;
// 40 ms played 30 s without a gap, with both cores busy too.
constexpr unsigned long kPeriodFrames = 128;
// A sound server may take most of a second before it asks for the first periods of a new stream. Opening waits for
// them (up to this long), so that the first ChannelPlay after Init sounds at once like every later one. The first
// few callbacks only fill the device's buffer; more periods than any buffer holds show the stream really runs.
constexpr auto kFirstPeriodsWait = std::chrono::seconds(3);
constexpr std::uint64_t kFirstPeriods = 16;
// The output is looked at this often. It is lost when PortAudio's stream has ended by itself (its thread gave up on
// an error: an unplugged device, a sound server gone) or has not called back for kStallTime (a hung device). ALSA's
// plugin for the sound server recovers from an underrun by stopping for up to about two seconds; that is a stall
// to live with here, not a lost output, so the limit lies well above it. A lost output is opened again this often.
constexpr auto kWatchInterval = std::chrono::milliseconds(250);
constexpr auto kStallTime = std::chrono::seconds(5);
constexpr auto kRetryInterval = std::chrono::milliseconds(500);

std::mutex& portAudioMutex()
{
    static std::mutex mutex; // Pa_Initialize and Pa_Terminate are not thread-safe
    return mutex;
}

// PortAudio tries every ALSA device while it starts, and ALSA reports each one that is not there on stderr.
// Those reports are not errors of ours; PortAudio's own result says whether an output was found.
void quietAlsa(const char*, int, const char*, int, const char*, ...) { }

// The default output through PortAudio, with a watch thread that notices when the output is lost, says so
// (working() turns false and the engine's events are posted), takes commands whenever it is woken while there is
// no output, and opens the same device again every half second until it is back. After open() only the watch
// thread calls PortAudio.
class PortAudioDevice final : public Device
{
public:
    using Device::Device;

    ~PortAudioDevice() override
    {
        if (watch_.joinable()) {
            quit_.store(true);
            watchWake_.post();
            watch_.join();
        }
        closeStream();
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
        device_ = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* info = device_ == paNoDevice ? nullptr : Pa_GetDeviceInfo(device_);
        if (!info || info->maxOutputChannels < 2 || !openStream()) {
            return false;
        }
        started_.waitFor(kFirstPeriodsWait);
        running_.store(true);
        watch_ = std::thread([this] { watch(); });
        return true;
    }

    std::uint64_t underruns() const override { return underruns_.load(std::memory_order_relaxed); }
    bool working() const override { return running_.load(); }

    void wake() override
    {
        if (!running_.load()) {
            watchWake_.post();
        }
    }

private:
    bool openStream()
    {
        PaStreamParameters output{};
        output.device = device_;
        output.channelCount = 2;
        output.sampleFormat = paFloat32;
        output.suggestedLatency = outputLatencyMs() / 1000.0;
        if (Pa_OpenStream(&stream_, nullptr, &output, kEngineRate, kPeriodFrames, paNoFlag, &PortAudioDevice::callback,
                          this)
            != paNoError) {
            stream_ = nullptr;
            return false;
        }
        // PortAudio's ALSA callback thread runs at normal priority unless asked; with both cores busy that is
        // what lets the period run dry. Where the system refuses real-time priority it stays as it was.
        if (const PaHostApiInfo* api = Pa_GetHostApiInfo(Pa_GetDeviceInfo(device_)->hostApi);
            api && api->type == paALSA) {
            PaAlsa_EnableRealtimeScheduling(stream_, 1);
        }
        if (Pa_StartStream(stream_) != paNoError) {
            closeStream();
            return false;
        }
        return true;
    }

    // Returns once PortAudio's callback thread is gone, so that nothing else mixes.
    void closeStream()
    {
        if (stream_) {
            Pa_AbortStream(stream_);
            Pa_CloseStream(stream_);
            stream_ = nullptr;
        }
    }

    void watch()
    {
        pthread_setname_np(pthread_self(), "klangor-watch");
        using Clock = std::chrono::steady_clock;
        std::uint64_t periodsSeen = periods_.load(std::memory_order_relaxed);
        Clock::time_point lastCall = Clock::now(); // when the stream last called back, or was opened
        Clock::time_point nextTry = lastCall;
        while (true) {
            watchWake_.waitFor(kWatchInterval);
            if (quit_.load()) {
                return;
            }
            const auto now = Clock::now();
            if (running_.load()) {
                if (const std::uint64_t periods = periods_.load(std::memory_order_relaxed); periods != periodsSeen) {
                    periodsSeen = periods;
                    lastCall = now;
                }
                if (Pa_IsStreamActive(stream_) != 1 || now - lastCall > kStallTime) {
                    closeStream();
                    setRunning(false);
                    nextTry = now + kRetryInterval;
                }
                continue;
            }
            mixer_.processCommands(); // nothing mixes now; streams must still be freed and stopped
            if (now >= nextTry) {
                nextTry = now + kRetryInterval;
                // The loss has been reported; ALSA would say again twice a second that the device is not there.
                snd_lib_error_set_handler(&quietAlsa);
                const bool opened = openStream();
                snd_lib_error_set_handler(nullptr);
                if (opened) {
                    periodsSeen = periods_.load(std::memory_order_relaxed);
                    lastCall = now;
                    setRunning(true);
                }
            }
        }
    }

    void setRunning(bool running)
    {
        running_.store(running);
        events_.post();
    }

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
    PaDeviceIndex device_ = paNoDevice;
    PaStream* stream_ = nullptr;
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<std::uint64_t> periods_{0};
    Wakeup started_; // posted by the callback once the stream really runs
    std::atomic<bool> running_{false};
    std::atomic<bool> quit_{false};
    Wakeup watchWake_;
    std::thread watch_;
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
