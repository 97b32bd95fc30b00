// A stream from a sound file. The first second is decoded when the stream is made and kept for its whole life, so
// a play right away and a play after a rewind to 0 both sound at once; the engine's reader thread decodes the rest
// ahead into a bounded lock-free ring that the mixer drains. Memory stays the same for a jingle and for a 100-minute
// file.
#pragma once

#include "read_ahead.h"
#include "spsc_ring.h"
#include "stream_producer.h"
#include "voice.h"

namespace klangor::audio {

struct AudioBlock
{
    static constexpr std::uint32_t kFrames = 1024;
    std::uint32_t generation = 0; // which seek this block belongs to
    std::uint32_t frames = 0;
    bool end = false; // the audio ends after these frames
    std::int64_t start = 0;
    float samples[kFrames * 2];
};

class FileVoice final : public Voice, private ReadAheadClient
{
public:
    static constexpr std::size_t kRingBlocks = 64; // about 1.5 s at 44.1 kHz

    // Decodes the first second; throws std::bad_alloc when out of memory. Returns nullptr with `error` set when
    // the file holds no decodable audio.
    static std::unique_ptr<FileVoice> create(Handle handle, std::unique_ptr<Decoder> decoder, ReadAhead& reader,
                                             ErrorCode& error);
    ~FileVoice() override;

    // Fixed at creation; safe from any thread.
    const DecoderInfo& info() const { return info_; }
    const RateRatio& ratio() const { return ratio_; }

    PullResult pull(float* out, std::uint32_t frames, bool wait) override;
    void seek(std::int64_t frame) override;
    void maintain() override;

    FileVoice(Handle handle, std::unique_ptr<StreamProducer> producer, ReadAhead& reader);

private:
    bool fill(int blocks) override;
    bool usable(const AudioBlock& block) const;

    static constexpr int kGenerationShift = 40; // reader request: generation above, start frame below
    static constexpr std::uint64_t kFrameMask = (std::uint64_t{1} << kGenerationShift) - 1;
    static constexpr std::uint32_t kGenerationMask = (1u << (64 - kGenerationShift)) - 1;

    DecoderInfo info_;
    RateRatio ratio_;
    ReadAhead& reader_;
    std::unique_ptr<StreamProducer> producer_; // the reader thread's once the voice is registered
    std::vector<float> head_;
    std::int64_t headFrames_ = 0;
    bool wholeInHead_ = false;

    SpscRing<AudioBlock> ring_{kRingBlocks};
    std::atomic<std::uint64_t> request_{0}; // written by the mixer on a seek, read by the reader

    // Reader thread only.
    std::uint32_t readGeneration_ = 0;
    std::int64_t readNext_ = 0;
    bool readEnded_ = false;

    // Mixing thread only.
    std::int64_t pos_ = 0;
    std::uint32_t generation_ = 0;
};

} // namespace klangor::audio
