/*
 * Pulls decoded frames through two stages: decodeStereo() makes finite stereo at the file's rate,
 * and produceRaw() passes it on directly or through the resampler until the request is met.
 * produce() sits on top and first throws away the run-in that seek() left in discard_. The input
 * buffer, its positions and the end flag carry over between calls, so seek() resets them together
 * with the filter.
 */
#include "audio/engine/stream_producer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

namespace klangor::audio {

RateRatio::RateRatio(int rate)
{
    // Dividing by the common divisor gives the smallest whole step: 48000 Hz has gcd 300, so 160
    // source frames span 147 output frames.
    const std::int64_t g = std::gcd(std::int64_t{rate}, std::int64_t{kEngineRate});
    in = rate / g;
    out = kEngineRate / g;
}

StreamProducer::StreamProducer(std::unique_ptr<Decoder> decoder)
    : decoder_(std::move(decoder))
    , ratio_(decoder_->info().rate)
    , decoded_(kChunk * static_cast<std::size_t>(decoder_->info().channels))
{
    const int rate = decoder_->info().rate;
    if (rate != kEngineRate) {
        input_.resize(kChunk * 2);
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        soxr_error_t error = nullptr;
        soxr_ = soxr_create(rate, kEngineRate, 2, &error, &io, &quality, nullptr);
        if (!soxr_ || error) {
            throw std::bad_alloc();
        }
    }
}

StreamProducer::~StreamProducer()
{
    if (soxr_) {
        soxr_delete(soxr_);
    }
}

std::size_t StreamProducer::decodeStereo(float* stereo, std::size_t frames)
{
    // decoded_ holds kChunk frames, so one call returns at most that many; produceRaw() loops and
    // takes 0 as the end.
    const std::size_t got = decoder_->read(decoded_.data(), std::min(frames, kChunk));
    const auto channels = static_cast<std::size_t>(decoder_->info().channels);
    // A float file may hold NaN or infinities; one of them would turn the whole device mix into NaN.
    auto finite = [](float sample) { return std::isfinite(sample) ? sample : 0.0f; };
    for (std::size_t i = 0; i < got; ++i) {
        const float* in = decoded_.data() + i * channels;
        stereo[2 * i] = finite(in[0]);
        stereo[2 * i + 1] = finite(channels == 1 ? in[0] : in[1]);
    }
    return got;
}

std::size_t StreamProducer::produceRaw(float* stereo, std::size_t frames)
{
    if (!soxr_) {
        std::size_t got = 0;
        while (got < frames) {
            const std::size_t n = decodeStereo(stereo + 2 * got, frames - got);
            if (n == 0) {
                break;
            }
            got += n;
        }
        return got;
    }
    std::size_t got = 0;
    while (got < frames) {
        // Refill only once the resampler has used everything, as it may take just part of what it
        // is offered.
        if (inputPos_ == inputLen_ && !decoderEnded_) {
            inputLen_ = decodeStereo(input_.data(), kChunk);
            inputPos_ = 0;
            decoderEnded_ = inputLen_ == 0;
        }
        std::size_t used = 0;
        std::size_t made = 0;
        // A null input tells soxr the signal has ended, so it hands out what its filter still holds.
        const float* in = decoderEnded_ ? nullptr : input_.data() + 2 * inputPos_;
        soxr_process(soxr_, in, inputLen_ - inputPos_, &used, stereo + 2 * got, frames - got, &made);
        inputPos_ += used;
        got += made;
        // No output ends the loop only after the decoder has ended; before that the filter may
        // simply need more input.
        if (decoderEnded_ && made == 0) {
            break;
        }
    }
    return got;
}

std::size_t StreamProducer::produce(float* stereo, std::size_t frames)
{
    while (discard_ > 0) {
        const std::size_t dropped = produceRaw(
            stereo, static_cast<std::size_t>(std::min<std::int64_t>(discard_, static_cast<std::int64_t>(frames))));
        // The audio ended inside the run-in, as after a seek past the end, so nothing is left to
        // hand out.
        if (dropped == 0) {
            discard_ = 0;
            return 0;
        }
        discard_ -= static_cast<std::int64_t>(dropped);
    }
    return produceRaw(stereo, frames);
}

bool StreamProducer::seek(std::int64_t frame)
{
    discard_ = 0;
    if (!soxr_) {
        return decoder_->seek(std::min(frame, decoder_->info().frames));
    }
    // Run the filter in from about 2048 source frames earlier, on a whole step so the dropped run-in is a whole
    // number of output frames.
    const std::int64_t source = std::min(ratio_.toSource(frame), decoder_->info().frames);
    const std::int64_t runIn = (2048 + ratio_.in - 1) / ratio_.in * ratio_.in;
    const std::int64_t start = std::max<std::int64_t>(0, (source - runIn) / ratio_.in * ratio_.in);
    soxr_clear(soxr_);
    inputPos_ = inputLen_ = 0;
    decoderEnded_ = false;
    // In a long enough 48000 Hz file, frame 147000 is source frame 160000; the run-in rounds up to
    // 2080, start is 157920, and 147000 - 145089 = 1911 output frames get dropped.
    discard_ = frame - ratio_.toOutput(start);
    return decoder_->seek(start);
}

} // namespace klangor::audio
