/*
 * Plays a decoded file from a kept opening part, then from blocks that a reader thread puts in a
 * ring. The mixer's position decides the source: below the head's length it copies from memory,
 * beyond it from the ring. A seek raises a generation number and sends it with the start frame in
 * one atomic value; the reader stamps its blocks with it, and the mixer drops those that carry an
 * older one.
 */
#include "audio/engine/file_voice.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace klangor::audio {

namespace {

// A clock that is not real time waits for the reader at most this long before it counts the block as dry.
constexpr auto kMaxWait = std::chrono::seconds(5);

} // namespace

// The producer has already delivered the head, so reading goes on at `readFrom`. Both sides start
// at generation 0, so the initial request causes no seek.
FileFeed::FileFeed(std::unique_ptr<StreamProducer> producer, std::int64_t readFrom)
    : producer_(std::move(producer))
    , readNext_(readFrom)
{ }

bool FileFeed::fill(int blocks)
{
    // Only the latest request is seen: several seeks between two fills cost one seek of the
    // decoder.
    const std::uint64_t wanted = request.load(std::memory_order_acquire);
    const auto wantedGeneration = static_cast<std::uint32_t>(wanted >> kGenerationShift);
    if (wantedGeneration != readGeneration_) {
        readGeneration_ = wantedGeneration;
        readNext_ = static_cast<std::int64_t>(wanted & kFrameMask);
        producer_->seek(readNext_);
        // Lets reading resume when a seek comes after the sound was read to its end.
        readEnded_ = false;
    }
    for (; blocks > 0 && !readEnded_; --blocks) {
        AudioBlock* block = ring.reserve();
        if (!block) {
            return false;
        }
        const std::size_t got = producer_->produce(block->samples, AudioBlock::kFrames);
        block->generation = readGeneration_;
        block->start = readNext_;
        block->frames = static_cast<std::uint32_t>(got);
        // A short block marks the end. With 2048 frames left, the blocks hold 1024, 1024 and 0
        // frames, the empty one carrying the end.
        block->end = got < AudioBlock::kFrames;
        block->failed = block->end && producer_->readFailed();
        // The block must be complete by now, as the mixer may read it at once.
        ring.publish();
        readNext_ += static_cast<std::int64_t>(got);
        readEnded_ = block->end;
    }
    // True only when the allowance ran out first, so there may be more to read; false when the
    // ring is full or the sound has ended.
    return !readEnded_ && blocks == 0;
}

FileVoice::FileVoice(Handle handle, const DecoderInfo& info)
    : Voice(handle)
    , info_(info)
    , ratio_(info.rate)
{ }

std::unique_ptr<FileVoice> FileVoice::create(Handle handle, std::unique_ptr<Decoder> decoder, ReadAhead& shared,
                                             ErrorCode& error)
{
    auto producer = std::make_unique<StreamProducer>(std::move(decoder));
    auto voice = std::make_unique<FileVoice>(handle, producer->info());
    // One second, rounded up to whole resampling steps so the reader can take over at its end without a seam.
    const std::int64_t step = voice->ratio_.out;
    // For an engine rate of 44100, a step of 147 gives exactly 44100 frames and a step of 160
    // gives 44160.
    const std::int64_t wanted = (kEngineRate + step - 1) / step * step;
    voice->head_.resize(static_cast<std::size_t>(wanted) * 2);
    voice->headFrames_
        = static_cast<std::int64_t>(producer->produce(voice->head_.data(), static_cast<std::size_t>(wanted)));
    // Checked before the empty case, so a failed read is not reported as a corrupt file.
    if (producer->readFailed()) {
        error = ERROR_FILEOPEN;
        return nullptr;
    }
    if (voice->headFrames_ == 0) {
        error = ERROR_CORRUPT;
        return nullptr;
    }
    // The whole sound fits in the head: without a feed, pull ends the stream where the head does.
    if (voice->headFrames_ < wanted) {
        voice->head_.resize(static_cast<std::size_t>(voice->headFrames_) * 2);
        voice->head_.shrink_to_fit();
        return voice;
    }
    const bool inMemory = producer->inMemory();
    voice->feed_ = std::make_shared<FileFeed>(std::move(producer), voice->headFrames_);
    if (inMemory) {
        voice->reader_ = &shared;
    } else {
        voice->ownReader_ = std::make_unique<ReadAhead>("klangor-stream");
        voice->reader_ = voice->ownReader_.get();
    }
    voice->reader_->add(voice->feed_);
    return voice;
}

FileVoice::~FileVoice()
{
    if (feed_) {
        reader_->remove(*feed_);
    }
}

// Blocks of the current generation follow on from where the stream is (or from the end of the kept first second,
// while that plays); anything else was made useless by a seek.
bool FileVoice::usable(const AudioBlock& block) const
{
    // The comparison includes equality so that an empty end block, whose start equals the
    // position, is kept and its end is told.
    return block.generation == generation_ && pos_ <= block.start + block.frames;
}

void FileVoice::maintain()
{
    if (!feed_) {
        return;
    }
    bool released = false;
    while (const AudioBlock* block = feed_->ring.front()) {
        if (usable(*block)) {
            break;
        }
        feed_->ring.release();
        released = true;
    }
    // The reader is woken only when there is new room in the ring.
    if (released) {
        reader_->wake();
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
        if (!feed_) {
            result.ended = true;
            break;
        }
        maintain();
        SpscRing<AudioBlock>& ring = feed_->ring;
        const AudioBlock* block = ring.front();
        if (!block && wait && reader_->waitUntil([&ring] { return ring.front() != nullptr; }, kMaxWait)) {
            continue; // it may be stale: look again from the top
        }
        // The position stays put when the ring is dry, so the sound later goes on from the same
        // frame.
        if (!block) {
            result.dry = true;
            break;
        }
        // At position 45000, a block of 1024 frames starting at 44100 gives offset 900 and at most
        // 124 frames. The head plays up to exactly its length, so the position is not before the
        // block's start here.
        const auto offset = static_cast<std::uint32_t>(pos_ - block->start);
        const std::uint32_t n = std::min(wanted, block->frames - offset);
        std::memcpy(dest, block->samples + 2 * offset, sizeof(float) * 2 * n);
        pos_ += n;
        result.frames += n;
        if (offset + n == block->frames) {
            // Both flags are read before the release, after which the reader may overwrite the
            // block.
            const bool end = block->end;
            result.failed = block->failed;
            ring.release();
            reader_->wake();
            if (end) {
                result.ended = true;
                break;
            }
        }
    }
    // The rest of the buffer becomes silence, while result.frames counts only real sound.
    std::fill(out + 2 * result.frames, out + 2 * frames, 0.0f);
    return result;
}

void FileVoice::moveTo(std::int64_t frame)
{
    pos_ = frame;
    if (!feed_) {
        return;
    }
    // Wraps within 24 bits, the room left above the 40-bit frame.
    generation_ = (generation_ + 1) & FileFeed::kGenerationMask;
    // Before the end of the first second the kept copy plays while the reader catches up from its end.
    const auto start = static_cast<std::uint64_t>(std::max(frame, headFrames_));
    // With a head of 44100 frames, a seek to 10000 requests 44100, and one to 90000 requests
    // 90000. One store carries both parts, so the reader cannot pair a new generation with an old
    // frame.
    feed_->request.store((std::uint64_t{generation_} << FileFeed::kGenerationShift) | (start & FileFeed::kFrameMask),
                         std::memory_order_release);
    reader_->wake();
}

} // namespace klangor::audio
