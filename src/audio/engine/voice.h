// A voice is a stream as the mixer sees it. Its plain fields belong to the mixing thread alone; the control thread
// changes them only through mixer commands and reads what the mixer publishes in the atomics.
#pragma once

#include "audio/engine/engine.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace klangor::audio {

// The last 1024 frames a voice played, mixed to mono, before its volume. Written by the mixer, read by the control
// thread; a read that overlaps a write may mix two neighbouring blocks, which a spectrum display cannot tell.
class PlayedHistory
{
public:
    static constexpr std::size_t kSize = 1024;

    void append(const float* stereo, std::uint32_t frames);
    // Oldest first.
    void read(float* out) const;

private:
    std::array<std::atomic<float>, kSize> samples_{};
    std::atomic<std::uint32_t> next_{0};
};

struct PullResult
{
    std::uint32_t frames = 0; // frames rendered from the stream's position
    bool ended = false; // the stream reached its end within these frames
    bool failed = false; // with `ended`: it ended there because its medium failed a read
    bool dry = false; // the read-ahead had nothing more: the rest is silence, the position waits
};

// Where a voice stands in its course, on the mixing thread. The mixer keeps a copy of it at the start of every block
// it mixes, so that it can step the mix back to any frame it still holds and mix on from there.
struct VoiceState
{
    bool playing = false;
    bool atEnd = false;
    std::uint64_t playSeq = 0;
    float volume = 1.0f;
    float gain = 1.0f; // ATTRIB_GAIN of the play under way
    float nextGain = 1.0f; // ATTRIB_GAIN for the next start from rest
    float slideFrom = 0.0f;
    float slideTo = 0.0f;
    std::uint32_t slideDone = 0;
    std::uint32_t slideFrames = 0;
    std::int64_t cursor = 0; // where the voice plays, in output frames
};

// How many frames a voice keeps of what it rendered, and how many states the mixer keeps: enough to step back over
// everything an output may still hold unheard (its own buffer and as much again in the sound server's sink).
std::uint32_t historyFrames();
std::uint32_t snapshotSlots();

class Voice
{
public:
    explicit Voice(Handle handle);
    virtual ~Voice() = default;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Mixing thread: renders `frames` stereo frames from the cursor into `out`. What the voice rendered before (a
    // mix stepped back) is played again from its history, so a file's drained read-ahead and a callback that cannot
    // go back both replay exactly; beyond that it renders anew. An end it met before is met again at the same frame.
    // With `wait` (a clock that is not real time) it may block until the read-ahead catches up.
    PullResult render(float* out, std::uint32_t frames, bool wait);
    // Mixing thread: moves the stream to output frame `frame`; what it rendered before is forgotten.
    void seek(std::int64_t frame);
    // Mixing thread, every block whether playing or not: lets go of read-ahead that a seek made useless.
    virtual void maintain() { }
    // Mixing thread: keeps the state in slot `slot` (below snapshotSlots()), or takes it back from there.
    void save(std::size_t slot) { saved_[slot] = state; }
    void restore(std::size_t slot) { state = saved_[slot]; }

    const Handle handle;

    VoiceState state; // mixing thread only

    // Published by the mixing thread.
    std::atomic<std::uint64_t> endedSeq{0}; // playSeq of the play that last reached the end
    // Ends not yet told: kEnd for each, kFailedEnd for each that came early because the medium failed a read,
    // kWithdrawnEnd for each start that never began because its output did not take it. A count, not a queue, so that
    // no end is ever lost however long its notification waits: all of them in the low 32 bits, the failed ones in the
    // next 16, the withdrawn ones in the top 16.
    static constexpr std::uint64_t kEnd = 1;
    static constexpr std::uint64_t kFailedEnd = kEnd + (std::uint64_t{1} << 32);
    static constexpr std::uint64_t kWithdrawnEnd = kEnd + (std::uint64_t{1} << 48);
    std::atomic<std::uint64_t> endNotices{0};
    std::atomic<bool> stalled{false};
    std::atomic<std::int64_t> position{0}; // output frames
    std::atomic<float> volumeNow{1.0f};
    std::atomic<bool> detached{false}; // the mixer has let go of it for good
    PlayedHistory history;

protected:
    // Mixing thread: renders up to `frames` new frames from where the stream's source stands.
    virtual PullResult pull(float* out, std::uint32_t frames, bool wait) = 0;
    // Mixing thread: moves the stream's source to output frame `frame`.
    virtual void moveTo(std::int64_t frame) = 0;

private:
    void forget(std::int64_t frame);

    std::vector<float> past_; // stereo, a ring of historyFrames() indexed by cursor
    std::vector<VoiceState> saved_;
    std::int64_t liveEdge_ = 0; // where the source stands: the cursor reached so far
    std::int64_t endAt_ = -1; // where the source ended, or -1
    bool endFailed_ = false;
};

// A stream whose 16-bit samples come from the program's callback, on the mixing thread.
class UserVoice final : public Voice
{
public:
    UserVoice(Handle handle, std::uint32_t channels, StreamProc proc, void* user, std::uint32_t maxFrames);

protected:
    PullResult pull(float* out, std::uint32_t frames, bool wait) override;
    void moveTo(std::int64_t) override { }

private:
    std::uint32_t channels_;
    StreamProc proc_;
    void* user_;
    std::vector<std::int16_t> samples_;
};

} // namespace klangor::audio
