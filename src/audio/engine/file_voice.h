// A stream from a sound file. The first second is decoded when the stream is made and kept for its whole life, so
// a play right away and a play after a rewind to 0 both sound at once; a reader thread decodes the rest ahead into
// a bounded lock-free ring that the mixer drains. Memory for the decoded sound stays the same for a jingle and for a
// 100-minute file. A stream whose file is held in memory is read ahead by the engine's reader; one that reads from
// its medium as it plays has a reader of its own, so a medium that hangs starves only its own stream.
#pragma once

#include "audio/engine/read_ahead.h"
#include "audio/engine/spsc_ring.h"
#include "audio/engine/stream_producer.h"
#include "audio/engine/voice.h"

namespace klangor::audio {

struct AudioBlock
{
    static constexpr std::uint32_t kFrames = 1024;
    std::uint32_t generation = 0; // which seek this block belongs to
    std::uint32_t frames = 0;
    bool end = false; // the audio ends after these frames
    bool failed = false; // with `end`: it ends there because the medium failed a read
    std::int64_t start = 0;
    float samples[kFrames * 2];
};

// The reader's side of a file stream: the decoder and the ring it fills. Shared with the reader thread, which keeps
// it while it fills it, so that a stream freed while its reader hangs on the medium is let go of without waiting.
class FileFeed final : public ReadAheadClient
{
public:
    static constexpr std::size_t kRingBlocks = 64; // about 1.5 s at 44.1 kHz
    static constexpr int kGenerationShift = 40; // reader request: generation above, start frame below
    static constexpr std::uint64_t kFrameMask = (std::uint64_t{1} << kGenerationShift) - 1;
    static constexpr std::uint32_t kGenerationMask = (1u << (64 - kGenerationShift)) - 1;

    FileFeed(std::unique_ptr<StreamProducer> producer, std::int64_t readFrom);

    bool fill(int blocks) override;

    SpscRing<AudioBlock> ring{kRingBlocks};
    std::atomic<std::uint64_t> request{0}; // written by the mixer on a seek, read by the reader

private:
    // Reader thread only.
    std::unique_ptr<StreamProducer> producer_;
    std::uint32_t readGeneration_ = 0;
    std::int64_t readNext_ = 0;
    bool readEnded_ = false;
};

class FileVoice final : public Voice
{
public:
    // Decodes the first second; throws std::bad_alloc when out of memory. Returns nullptr with `error` set when
    // the file holds no decodable audio (ERROR_CORRUPT) or its medium fails (ERROR_FILEOPEN). `shared` is the
    // engine's reader, for files held in memory.
    static std::unique_ptr<FileVoice> create(Handle handle, std::unique_ptr<Decoder> decoder, ReadAhead& shared,
                                             ErrorCode& error);
    ~FileVoice() override;

    // Fixed at creation; safe from any thread.
    const DecoderInfo& info() const { return info_; }
    const RateRatio& ratio() const { return ratio_; }

    void maintain() override;

    FileVoice(Handle handle, const DecoderInfo& info);

protected:
    PullResult pull(float* out, std::uint32_t frames, bool wait) override;
    void moveTo(std::int64_t frame) override;

private:
    bool usable(const AudioBlock& block) const;

    DecoderInfo info_;
    RateRatio ratio_;
    std::vector<float> head_;
    std::int64_t headFrames_ = 0;
    std::shared_ptr<FileFeed> feed_; // none when the whole sound is in head_
    std::unique_ptr<ReadAhead> ownReader_; // for a file read from its medium as it plays
    ReadAhead* reader_ = nullptr;

    // Mixing thread only.
    std::int64_t pos_ = 0; // where the decoded sound has been taken up to
    std::uint32_t generation_ = 0;
};

} // namespace klangor::audio
