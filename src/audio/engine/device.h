// An output device: a mixer and whatever runs it in time. Each kind of output is one file behind this interface;
// the engine picks the kind when device 1 is opened.
#pragma once

#include "audio/engine/mixer.h"

#include <functional>
#include <memory>
#include <string>

namespace klangor::audio {

class Device
{
public:
    // `events` is the engine's: the mixer posts it when a stream ends or is let go of, the device when it stops or
    // starts working.
    explicit Device(Wakeup& events)
        : mixer_(events)
        , events_(events)
    { }
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    Mixer& mixer() { return mixer_; }
    // Control thread: queues a command for the mixer and wakes the device. False when the queue is full, which
    // happens only when the device has stopped taking commands: the call fails at once instead of waiting.
    virtual bool post(const MixerCommand& command)
    {
        if (!mixer_.post(command)) {
            return false;
        }
        wake();
        return true;
    }
    // True when the device mixes only on a manual clock, on the caller's thread.
    virtual bool manual() const { return false; }
    // Manual devices: takes the posted commands now. Others take them on their own thread.
    virtual void applyCommands() { }
    // Underflow reports from the sound system.
    virtual std::uint64_t underruns() const { return 0; }
    // Control thread, after posting commands: a device that is not mixing right now (resting, or without its
    // output) takes them at once instead of at its next period.
    virtual void wake() { }
    // False while the output is gone (the sound server went away, or the named output vanished); the device comes
    // back by itself.
    virtual bool working() const { return true; }
    // Control thread: false while a working output's sound server stalls (it left a question unanswered and took no
    // data for kServerAnswerWait), until it answers again. A start then would sound only when the server goes on,
    // however late: it is refused instead. One atomic read, so that every start can ask.
    virtual bool answering() const { return true; }
    // Control thread: plays on the sound server's output `name` from now on ("": the system's default). False where
    // the device is no client of a sound server.
    virtual bool setOutput(const std::string&) { return false; }

protected:
    Mixer mixer_;
    Wakeup& events_; // posted when the device stops or starts working
};

using BlockTap = std::function<void(const float* stereo, std::uint32_t frames)>;

class ClockedDevices;

// A device without output, run in real time by a clock thread, which rests while nothing plays unless a `tap` watches
// every block. `tap` (may be empty) sees every mixed block on the mixing thread.
std::unique_ptr<Device> makeNullDevice(BlockTap tap, Wakeup& events);
// A device without output that mixes only when `clock` advances.
std::unique_ptr<Device> makeManualDevice(ClockedDevices& clock, BlockTap tap, Wakeup& events);

// How much an output keeps buffered, in milliseconds: 40, or KLANGOR_AUDIO_LATENCY_MS within 5..500 (a value that
// is no whole number is refused with a line on stderr, once). Chosen by
// measurement against a loaded two-core machine (see bench/e2e): at 20 ms a busy machine starves the sound
// server's output far more often, and at 5 ms ALSA's plugin for the server stalled for two seconds after every
// underrun even on an idle machine. Longer delays a stop, and a start while something sounds.
std::uint32_t outputLatencyMs();

// The output kinds KLANGOR_AUDIO_OUTPUT allows: "pulse" the sound server's own protocol alone, "portaudio" PortAudio
// alone; unset or empty both, the server first. Any other value is refused with a line on stderr (once) and both
// are tried.
struct OutputKinds
{
    bool pulse = true;
    bool portAudio = true;
};
OutputKinds allowedOutputKinds();

// An output of the sound server through its own protocol (PulseAudio, or PipeWire's PulseAudio service): the one
// named `output`, held on to (see Engine::SetDeviceOutput), or with an empty name the system's default, followed as
// it changes. nullptr with `error` set (ERROR_DRIVER) when no server answers or the named output is not there.
std::unique_ptr<Device> openPulseDevice(Wakeup& events, const std::string& output, ErrorCode& error);

// The system's default output through PortAudio (ALSA, JACK), or nullptr with `error` set (ERROR_DRIVER).
std::unique_ptr<Device> openPortAudioDevice(Wakeup& events, ErrorCode& error);

} // namespace klangor::audio
