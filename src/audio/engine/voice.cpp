#include "audio/engine/voice.h"

#include "audio/engine/device.h"
#include "audio/engine/stream_producer.h"

#include <algorithm>
#include <cstring>

namespace klangor::audio {

void PlayedHistory::append(const float* stereo, std::uint32_t frames)
{
    std::uint32_t next = next_.load(std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < frames; ++i) {
        samples_[next % kSize].store(0.5f * (stereo[2 * i] + stereo[2 * i + 1]), std::memory_order_relaxed);
        ++next;
    }
    next_.store(next, std::memory_order_release);
}

void PlayedHistory::read(float* out) const
{
    const std::uint32_t next = next_.load(std::memory_order_acquire);
    for (std::uint32_t i = 0; i < kSize; ++i) {
        out[i] = samples_[(next + i) % kSize].load(std::memory_order_relaxed);
    }
}

std::uint32_t historyFrames()
{
    // Twice the output's buffer, and the blocks in which the mix steps back and forth; a power of two.
    static const std::uint32_t frames = [] {
        const std::uint32_t wanted = 2 * (outputLatencyMs() * kEngineRate / 1000 + Mixer::kMaxBlock);
        std::uint32_t n = 1;
        while (n < wanted) {
            n <<= 1;
        }
        return n;
    }();
    return frames;
}

std::uint32_t snapshotSlots()
{
    // The mixer keeps a state at the start of every block it mixes: enough for the whole history in blocks of 64
    // frames. An output that asks for smaller ones steps back less far.
    return historyFrames() / 64;
}

Voice::Voice(Handle handle)
    : handle(handle)
    , past_(std::size_t{historyFrames()} * 2)
    , saved_(snapshotSlots())
{ }

void Voice::forget(std::int64_t frame)
{
    state.cursor = frame;
    liveEdge_ = frame;
    endAt_ = -1;
    moveTo(frame);
}

void Voice::seek(std::int64_t frame)
{
    forget(frame);
    position.store(frame, std::memory_order_relaxed);
}

PullResult Voice::render(float* out, std::uint32_t frames, bool wait)
{
    const std::int64_t kept = historyFrames();
    const std::int64_t mask = kept - 1;
    if (liveEdge_ - state.cursor > kept) {
        forget(state.cursor); // stepped back further than the history reaches: play on from the source
    }
    PullResult result;
    while (result.frames < frames && state.cursor < liveEdge_) {
        const std::int64_t at = state.cursor & mask;
        const auto n = static_cast<std::uint32_t>(
            std::min({std::int64_t{frames - result.frames}, liveEdge_ - state.cursor, kept - at}));
        std::memcpy(out + 2 * result.frames, past_.data() + 2 * at, sizeof(float) * 2 * n);
        state.cursor += n;
        result.frames += n;
    }
    if (result.frames < frames) {
        if (state.cursor == endAt_) {
            result.ended = true;
            result.failed = endFailed_;
        } else {
            float* fresh = out + 2 * result.frames;
            const PullResult live = pull(fresh, frames - result.frames, wait);
            for (std::uint32_t done = 0; done < live.frames;) {
                const std::int64_t at = liveEdge_ & mask;
                const auto n = static_cast<std::uint32_t>(std::min(std::int64_t{live.frames - done}, kept - at));
                std::memcpy(past_.data() + 2 * at, fresh + 2 * done, sizeof(float) * 2 * n);
                liveEdge_ += n;
                done += n;
            }
            state.cursor = liveEdge_;
            result.frames += live.frames;
            result.dry = live.dry;
            if (live.ended) {
                endAt_ = liveEdge_;
                endFailed_ = live.failed;
                result.ended = true;
                result.failed = live.failed;
            }
        }
    }
    std::fill(out + 2 * result.frames, out + 2 * frames, 0.0f);
    position.store(state.cursor, std::memory_order_relaxed);
    return result;
}

UserVoice::UserVoice(Handle handle, std::uint32_t channels, StreamProc proc, void* user, std::uint32_t maxFrames)
    : Voice(handle)
    , channels_(channels)
    , proc_(proc)
    , user_(user)
    , samples_(static_cast<std::size_t>(maxFrames) * channels)
{ }

PullResult UserVoice::pull(float* out, std::uint32_t frames, bool)
{
    const std::uint32_t wanted = frames * channels_ * 2;
    std::uint32_t written = proc_(handle, samples_.data(), wanted, user_);
    // Only whole frames count: an odd byte or a half frame at the end is dropped, and the rest of the block is
    // silence, as is anything the callback claims beyond what was asked.
    written = std::min(written, wanted);
    const std::uint32_t whole = written / (channels_ * 2);
    for (std::uint32_t i = 0; i < whole; ++i) {
        const float left = samples_[i * channels_] / 32768.0f;
        out[2 * i] = left;
        out[2 * i + 1] = channels_ == 1 ? left : samples_[i * channels_ + 1] / 32768.0f;
    }
    std::fill(out + 2 * whole, out + 2 * frames, 0.0f);
    return PullResult{frames, false, false};
}

} // namespace klangor::audio
