#include "file_voice.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace klangor::audio {

namespace {

// How long the reader sleeps when the ring is full: the ring holds far more than this.
constexpr auto kReaderNap = std::chrono::milliseconds(4);
// A clock that is not real time waits for the reader at most this long before it counts the block as dry.
constexpr auto kMaxWait = std::chrono::seconds(5);

} // namespace

FileVoice::FileVoice(Handle handle, std::unique_ptr<StreamProducer> producer)
    : Voice(handle)
    , info_(producer->info())
    , ratio_(info_.rate)
    , producer_(std::move(producer))
{ }

std::unique_ptr<FileVoice> FileVoice::create(Handle handle, std::unique_ptr<Decoder> decoder, ErrorCode& error)
{
    auto voice = std::make_unique<FileVoice>(handle, std::make_unique<StreamProducer>(std::move(decoder)));
    // One second, rounded up to whole resampling steps so the reader can take over at its end without a seam.
    const std::int64_t step = voice->ratio_.out;
    const std::int64_t wanted = (kEngineRate + step - 1) / step * step;
    voice->head_.resize(static_cast<std::size_t>(wanted) * 2);
    voice->headFrames_
        = static_cast<std::int64_t>(voice->producer_->produce(voice->head_.data(), static_cast<std::size_t>(wanted)));
    if (voice->headFrames_ == 0) {
        error = ERROR_CORRUPT;
        return nullptr;
    }
    voice->wholeInHead_ = voice->headFrames_ < wanted;
    if (voice->wholeInHead_) {
        voice->head_.resize(static_cast<std::size_t>(voice->headFrames_) * 2);
        voice->head_.shrink_to_fit();
        voice->producer_.reset();
    } else {
        voice->request_.store(static_cast<std::uint64_t>(voice->headFrames_), std::memory_order_relaxed);
        voice->reader_ = std::thread([v = voice.get()] { v->readerLoop(); });
    }
    return voice;
}

FileVoice::~FileVoice()
{
    if (reader_.joinable()) {
        {
            std::lock_guard lock(wakeMutex_);
            quit_.store(true);
        }
        wake_.notify_all();
        reader_.join();
    }
}

void FileVoice::readerLoop()
{
    std::uint32_t generation = 0;
    std::int64_t next = headFrames_;
    bool ended = false;
    while (!quit_.load(std::memory_order_relaxed)) {
        const std::uint64_t request = request_.load(std::memory_order_acquire);
        const auto wantedGeneration = static_cast<std::uint32_t>(request >> kGenerationShift);
        if (wantedGeneration != generation) {
            generation = wantedGeneration;
            next = static_cast<std::int64_t>(request & kFrameMask);
            producer_->seek(next);
            ended = false;
        }
        AudioBlock* block = ended ? nullptr : ring_.reserve();
        if (!block) {
            std::unique_lock lock(wakeMutex_);
            wake_.wait_for(lock, kReaderNap, [this] { return quit_.load(); });
            continue;
        }
        const std::size_t got = producer_->produce(block->samples, AudioBlock::kFrames);
        block->generation = generation;
        block->start = next;
        block->frames = static_cast<std::uint32_t>(got);
        block->end = got < AudioBlock::kFrames;
        ring_.publish();
        next += static_cast<std::int64_t>(got);
        ended = block->end;
    }
}

// Blocks of the current generation follow on from where the stream is (or from the end of the kept first second,
// while that plays); anything else was made useless by a seek.
bool FileVoice::usable(const AudioBlock& block) const
{
    return block.generation == generation_ && pos_ <= block.start + block.frames;
}

void FileVoice::maintain()
{
    while (const AudioBlock* block = ring_.front()) {
        if (usable(*block)) {
            break;
        }
        ring_.release();
    }
}

PullResult FileVoice::pull(float* out, std::uint32_t frames, bool wait)
{
    PullResult result;
    while (result.frames < frames) {
        float* dest = out + 2 * result.frames;
        const std::uint32_t wanted = frames - result.frames;
        if (pos_ < headFrames_) {
            const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(wanted, headFrames_ - pos_));
            std::memcpy(dest, head_.data() + 2 * pos_, sizeof(float) * 2 * n);
            pos_ += n;
            result.frames += n;
            continue;
        }
        if (wholeInHead_) {
            result.ended = true;
            break;
        }
        maintain();
        const AudioBlock* block = ring_.front();
        if (!block && wait) {
            const auto deadline = std::chrono::steady_clock::now() + kMaxWait;
            while (!(block = ring_.front()) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            if (block) {
                continue; // it may be stale: look again from the top
            }
        }
        if (!block) {
            result.dry = true;
            break;
        }
        const auto offset = static_cast<std::uint32_t>(pos_ - block->start);
        const std::uint32_t n = std::min(wanted, block->frames - offset);
        std::memcpy(dest, block->samples + 2 * offset, sizeof(float) * 2 * n);
        pos_ += n;
        result.frames += n;
        if (offset + n == block->frames) {
            const bool end = block->end;
            ring_.release();
            if (end) {
                result.ended = true;
                break;
            }
        }
    }
    std::fill(out + 2 * result.frames, out + 2 * frames, 0.0f);
    position.store(pos_, std::memory_order_relaxed);
    return result;
}

void FileVoice::seek(std::int64_t frame)
{
    pos_ = frame;
    position.store(pos_, std::memory_order_relaxed);
    if (wholeInHead_) {
        return;
    }
    generation_ = (generation_ + 1) & kGenerationMask;
    // Before the end of the first second the kept copy plays while the reader catches up from its end.
    const auto start = static_cast<std::uint64_t>(std::max(frame, headFrames_));
    request_.store((std::uint64_t{generation_} << kGenerationShift) | (start & kFrameMask), std::memory_order_release);
}

} // namespace klangor::audio
