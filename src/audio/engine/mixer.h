// Mixes the voices of one device into interleaved stereo float. mix() runs on the device's real-time thread (or on
// the caller of ManualClock::Advance): it never locks, allocates, logs or touches files. The control thread reaches
// it only through post(); the mixer reports ends through each voice's `endNotices` and voices it let go of through
// their `detached` flag, and posts the engine's events wake-up after either.
#pragma once

#include "spsc_ring.h"
#include "voice.h"
#include "wakeup.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace klangor::audio {

struct MixerCommand
{
    enum class Kind : std::uint8_t { Add, Remove, Play, Stop, SetVolume, Slide, Seek, SetGain };
    Kind kind = Kind::Add;
    Voice* voice = nullptr;
    float value = 0.0f; // SetVolume, Slide, SetGain
    std::uint32_t frames = 0; // Slide
    std::uint64_t seq = 0; // Play
    std::int64_t position = 0; // Seek, in output frames
};

// A peak limiter for the finished mix, without look-ahead (it must not delay a jingle's first sound): a signal that
// stays within full scale passes unchanged, sample for sample. A frame above it turns the gain down at once to just
// what keeps it at full scale, and the gain comes back smoothly (time constant 15 ms) once the peaks are gone. No
// sample ever leaves [-1, 1].
class PeakLimiter
{
public:
    void process(float* stereo, std::uint32_t frames);

private:
    float gain_ = 1.0f;
};

class Mixer
{
public:
    static constexpr std::uint32_t kMaxBlock = 1024;
    static constexpr std::size_t kMaxVoices = 256;

    explicit Mixer(Wakeup& events);

    // Control thread (one producer at a time). False when the queue is full.
    bool post(const MixerCommand& command);
    // Mixing thread: applies the commands posted so far.
    void processCommands();
    // Mixing thread: mixes `frames` frames into `out`. `wait` lets file voices block for their reader (a clock
    // that is not real time, where a late reader must not change what is heard).
    void mix(float* out, std::uint32_t frames, bool wait);

    std::uint64_t bufferUnderruns() const { return bufferUnderruns_.load(std::memory_order_relaxed); }
    // Mixing thread: whether the last mix() had a voice playing. A device whose clock is its own may rest while not.
    bool playedLastBlock() const { return playedLastBlock_; }

private:
    void apply(const MixerCommand& command);
    void mixBlock(float* out, std::uint32_t frames, bool wait);
    static void addWithVolume(Voice& voice, const float* in, float* out, std::uint32_t frames);

    std::vector<Voice*> voices_; // capacity reserved up front: adding never allocates
    std::vector<float> scratch_;
    SpscRing<MixerCommand> commands_;
    std::atomic<std::uint64_t> bufferUnderruns_{0};
    Wakeup& events_;
    bool playedLastBlock_ = false;
    PeakLimiter limiter_;
};

} // namespace klangor::audio
