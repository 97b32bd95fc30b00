// A voice is a stream as the mixer sees it. Its plain fields belong to the mixing thread alone; the control thread
// changes them only through mixer commands and reads what the mixer publishes in the atomics.
#pragma once

#include "klangor/audio/engine.h"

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

class Voice
{
public:
    explicit Voice(Handle handle)
        : handle(handle)
    { }
    virtual ~Voice() = default;
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    // Mixing thread: renders up to `frames` stereo frames from the stream's position into `out`. With `wait` (a
    // clock that is not real time) it may block until the read-ahead catches up.
    virtual PullResult pull(float* out, std::uint32_t frames, bool wait) = 0;
    // Mixing thread: moves the stream to output frame `frame`.
    virtual void seek(std::int64_t frame) = 0;
    // Mixing thread, every block whether playing or not: lets go of read-ahead that a seek made useless.
    virtual void maintain() { }

    const Handle handle;

    // Mixing thread only.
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

    // Published by the mixing thread.
    std::atomic<std::uint64_t> endedSeq{0}; // playSeq of the play that last reached the end
    // Ends not yet told: kEnd for each, kFailedEnd for each that came early because the medium failed a read. A count,
    // not a queue, so that no end is ever lost however long its notification waits.
    static constexpr std::uint64_t kEnd = 1;
    static constexpr std::uint64_t kFailedEnd = kEnd + (std::uint64_t{1} << 32);
    std::atomic<std::uint64_t> endNotices{0};
    std::atomic<bool> stalled{false};
    std::atomic<std::int64_t> position{0}; // output frames
    std::atomic<float> volumeNow{1.0f};
    std::atomic<bool> detached{false}; // the mixer has let go of it for good
    PlayedHistory history;
};

// A stream whose 16-bit samples come from the program's callback, on the mixing thread.
class UserVoice final : public Voice
{
public:
    UserVoice(Handle handle, std::uint32_t channels, StreamProc proc, void* user, std::uint32_t maxFrames);

    PullResult pull(float* out, std::uint32_t frames, bool wait) override;
    void seek(std::int64_t) override { }

private:
    std::uint32_t channels_;
    StreamProc proc_;
    void* user_;
    std::int64_t frames_ = 0;
    std::vector<std::int16_t> samples_;
};

} // namespace klangor::audio
