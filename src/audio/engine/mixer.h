// Mixes the voices of one device into interleaved stereo float. The mix can step back: an output whose sound
// server still holds frames it has not played rewinds the mixer to the first of them, and the commands posted
// since take effect there instead of behind everything queued (rewind()). mix() runs on the device's real-time
// thread (or on the caller of ManualClock::Advance): it never locks, allocates, logs or touches files. The control
// thread reaches it only through post(); the mixer reports ends through each voice's `endNotices` and voices it let
// go of through their `detached` flag, and posts the engine's events wake-up after either.
#pragma once

#include "audio/engine/spsc_ring.h"
#include "audio/engine/voice.h"
#include "audio/engine/wakeup.h"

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
    float gain() const { return gain_; }
    void setGain(float gain) { gain_ = gain; }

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
    // Mixing thread: applies the commands posted so far. With `withdrawStarts` (their output did not take them in
    // time) a start of a voice at rest does not start it: it is told as withdrawn, with an end notice.
    void processCommands(bool withdrawStarts = false);
    // Mixing thread: whether commands wait to be applied.
    bool hasCommands() { return commands_.front() != nullptr; }
    // Mixing thread: mixes `frames` frames into `out`. `wait` lets file voices block for their reader (a clock
    // that is not real time, where a late reader must not change what is heard).
    void mix(float* out, std::uint32_t frames, bool wait);

    // Mixing thread: how many frames have been mixed so far, and the earliest of them that rewind() can go back
    // to: never before the frame where commands were last applied (so that no command is ever applied twice), and
    // no further back than the voices keep what they rendered.
    std::uint64_t frame() const { return frame_; }
    std::uint64_t earliestRewind() const;
    // Mixing thread: where to rewind to when an output holds `queued` frames not yet played and a rewrite must
    // start `margin` frames after the next one it plays; frame() when there is nothing to gain.
    std::uint64_t rewindTarget(std::int64_t queued, std::uint32_t margin) const;
    // Mixing thread: steps the mix back to frame `to` (earliestRewind() <= to <= frame()). The next mix() applies
    // the commands posted so far at that frame and mixes on from there exactly as if they had been posted then:
    // voices replay what they rendered, ends already reported are not reported again.
    void rewind(std::uint64_t to);
    // Mixing thread: mixes `frames` frames and throws them away, for an output that could not take them.
    void skip(std::uint64_t frames);
    std::uint64_t bufferUnderruns() const { return bufferUnderruns_.load(std::memory_order_relaxed); }
    // Mixing thread: whether the last mix() had a voice playing. A device whose clock is its own may rest while not.
    bool playedLastBlock() const { return playedLastBlock_; }

private:
    struct Snapshot
    {
        std::uint64_t frame = 0;
        float limiterGain = 1.0f;
    };

    void apply(const MixerCommand& command, bool withdrawStarts);
    void mixFrames(float* out, std::uint32_t frames, bool wait);
    void mixBlock(float* out, std::uint32_t frames, bool wait);
    void takeSnapshot();
    static void addWithVolume(Voice& voice, const float* in, float* out, std::uint32_t frames);

    std::vector<Voice*> voices_; // capacity reserved up front: adding never allocates
    std::vector<float> scratch_;
    std::vector<float> discard_;
    std::vector<Snapshot> snapshots_; // a ring; the voices keep their states in the same slots
    std::uint64_t taken_ = 0; // snapshots taken: the newest is in slot (taken_ - 1) % size
    std::uint64_t frame_ = 0;
    std::uint64_t commandFrame_ = 0; // where commands were last applied
    bool replaying_ = false; // mixing again, to be thrown away, what a rewind stepped back over
    SpscRing<MixerCommand> commands_;
    std::atomic<std::uint64_t> bufferUnderruns_{0};
    Wakeup& events_;
    bool playedLastBlock_ = false;
    PeakLimiter limiter_;
};

} // namespace klangor::audio
