#include "voice.h"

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
    frames_ += frames;
    position.store(frames_, std::memory_order_relaxed);
    return PullResult{frames, false, false};
}

} // namespace klangor::audio
