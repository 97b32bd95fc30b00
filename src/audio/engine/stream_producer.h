// Turns a decoder's frames into stereo float at the engine's rate: mono is doubled, channels past the second are
// dropped, samples that are NaN or infinite become silence, and any other rate is resampled with libsoxr at its very
// high quality. Used by one thread at a time (the stream's reader, never the mixing thread).
#pragma once

#include "audio/engine/decoder.h"

#include <soxr.h>
#include <vector>

namespace klangor::audio {

inline constexpr int kEngineRate = 44100;

// Frame positions between a file's own rate and the engine's. `in` source frames span exactly `out` output frames.
struct RateRatio
{
    explicit RateRatio(int rate);
    std::int64_t in = 1;
    std::int64_t out = 1;
    std::int64_t toSource(std::int64_t outputFrame) const
    {
        return outputFrame / out * in + (outputFrame % out) * in / out;
    }
    std::int64_t toOutput(std::int64_t sourceFrame) const
    {
        return sourceFrame / in * out + (sourceFrame % in) * out / in;
    }
};

class StreamProducer
{
public:
    // Throws std::bad_alloc when the resampler cannot be made.
    explicit StreamProducer(std::unique_ptr<Decoder> decoder);
    ~StreamProducer();
    StreamProducer(const StreamProducer&) = delete;
    StreamProducer& operator=(const StreamProducer&) = delete;

    const DecoderInfo& info() const { return decoder_->info(); }
    bool inMemory() const { return decoder_->inMemory(); }
    // produce() came up short because the medium failed a read (since the last seek).
    bool readFailed() const { return decoder_->readFailed(); }

    // Writes up to `frames` interleaved stereo frames; fewer only at the end of the audio.
    std::size_t produce(float* stereo, std::size_t frames);
    // Continues at output frame `frame`. At multiples of RateRatio::out the resampled signal joins seamlessly with
    // what was produced before (the resampler is run in from a little earlier).
    bool seek(std::int64_t frame);

private:
    std::size_t produceRaw(float* stereo, std::size_t frames);
    std::size_t decodeStereo(float* stereo, std::size_t frames);

    static constexpr std::size_t kChunk = 1024;

    std::unique_ptr<Decoder> decoder_;
    soxr_t soxr_ = nullptr;
    RateRatio ratio_;
    std::vector<float> decoded_; // native channel layout
    std::vector<float> input_; // stereo, waiting for the resampler
    std::size_t inputPos_ = 0;
    std::size_t inputLen_ = 0;
    bool decoderEnded_ = false;
    std::int64_t discard_ = 0; // output frames of run-in after a seek
};

} // namespace klangor::audio
