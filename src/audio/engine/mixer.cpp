#include "mixer.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__)
#    include <xmmintrin.h>
#endif

namespace klangor::audio {

namespace {

// Denormal numbers in a decaying filter tail or a slide's last steps cost a hundred times the work of a normal
// number; flush them to zero while mixing.
class FlushDenormals
{
public:
#if defined(__SSE__)
    FlushDenormals()
        : saved_(_mm_getcsr())
    {
        _mm_setcsr(saved_ | 0x8040); // flush-to-zero and denormals-are-zero
    }
    ~FlushDenormals()
    {
        _mm_setcsr(saved_);
    }

private:
    unsigned int saved_;
#endif
};

// How far the limiter's gain returns towards 1 per frame: a time constant of 15 ms.
const float kLimiterRelease = 1.0f - std::exp(-1.0f / (0.015f * 44100.0f));

} // namespace

void PeakLimiter::process(float* stereo, std::uint32_t frames)
{
    for (std::uint32_t i = 0; i < frames; ++i) {
        float& left = stereo[2 * i];
        float& right = stereo[2 * i + 1];
        const float peak = std::max(std::fabs(left), std::fabs(right));
        if (gain_ == 1.0f && peak <= 1.0f) {
            continue; // untouched, to the bit
        }
        // A recovery that has come within 0.001 dB of 1 is complete (float steps no closer to it).
        gain_ = std::min(1.0f, gain_ + (1.0f - gain_) * kLimiterRelease);
        if (gain_ > 0.9999f) {
            gain_ = 1.0f;
        }
        if (peak * gain_ > 1.0f) {
            gain_ = 1.0f / peak;
        }
        // Rounding of 1 / peak must not leave a sample a hair above full scale.
        left = std::clamp(left * gain_, -1.0f, 1.0f);
        right = std::clamp(right * gain_, -1.0f, 1.0f);
    }
}

Mixer::Mixer(Wakeup& events)
    : scratch_(kMaxBlock * 2)
    , commands_(1024)
    , events_(events)
{
    voices_.reserve(kMaxVoices);
}

bool Mixer::post(const MixerCommand& command)
{
    return commands_.push(command);
}

void Mixer::processCommands()
{
    MixerCommand command;
    while (commands_.pop(command)) {
        apply(command);
    }
}

void Mixer::apply(const MixerCommand& c)
{
    Voice& v = *c.voice;
    switch (c.kind) {
    case MixerCommand::Kind::Add:
        if (voices_.size() < voices_.capacity()) {
            voices_.push_back(&v);
        }
        break;
    case MixerCommand::Kind::Remove:
        voices_.erase(std::remove(voices_.begin(), voices_.end(), &v), voices_.end());
        v.detached.store(true, std::memory_order_release);
        events_.post();
        break;
    case MixerCommand::Kind::Play:
        // A stream that played to its end starts again from its beginning; any other plays on from where it is.
        if (v.atEnd) {
            v.seek(0);
            v.atEnd = false;
        }
        // The gain is chosen before a play starts and never changes under it.
        if (!v.playing) {
            v.gain = v.nextGain;
        }
        v.playSeq = c.seq;
        v.playing = true;
        break;
    case MixerCommand::Kind::Stop:
        v.playing = false;
        v.stalled.store(false, std::memory_order_relaxed);
        break;
    case MixerCommand::Kind::SetVolume:
        v.volume = c.value;
        v.slideFrames = 0;
        v.volumeNow.store(v.volume, std::memory_order_relaxed);
        break;
    case MixerCommand::Kind::Slide:
        v.slideFrom = v.volume;
        v.slideTo = c.value;
        v.slideDone = 0;
        v.slideFrames = c.frames;
        if (c.frames == 0) {
            v.volume = c.value;
        }
        break;
    case MixerCommand::Kind::SetGain:
        v.nextGain = c.value;
        break;
    case MixerCommand::Kind::Seek:
        v.seek(c.position);
        v.atEnd = false;
        break;
    }
}

void Mixer::addWithVolume(Voice& v, const float* in, float* out, std::uint32_t frames)
{
    std::uint32_t i = 0;
    // A slide moves the volume a little at every frame, so it never steps audibly.
    for (; i < frames && v.slideFrames != 0; ++i) {
        ++v.slideDone;
        if (v.slideDone >= v.slideFrames) {
            v.volume = v.slideTo;
            v.slideFrames = 0;
        } else {
            v.volume = v.slideFrom
                + (v.slideTo - v.slideFrom) * static_cast<float>(static_cast<double>(v.slideDone) / v.slideFrames);
        }
        out[2 * i] += in[2 * i] * (v.volume * v.gain);
        out[2 * i + 1] += in[2 * i + 1] * (v.volume * v.gain);
    }
    const float gain = v.volume * v.gain;
    for (; i < frames; ++i) {
        out[2 * i] += in[2 * i] * gain;
        out[2 * i + 1] += in[2 * i + 1] * gain;
    }
    v.volumeNow.store(v.volume, std::memory_order_relaxed);
}

void Mixer::mixBlock(float* out, std::uint32_t frames, bool wait)
{
    std::fill(out, out + 2 * frames, 0.0f);
    for (Voice* v : voices_) {
        v->maintain();
        if (!v->playing) {
            continue;
        }
        playedLastBlock_ = true;
        const PullResult result = v->pull(scratch_.data(), frames, wait);
        v->history.append(scratch_.data(), result.frames);
        addWithVolume(*v, scratch_.data(), out, frames);
        v->stalled.store(result.dry, std::memory_order_relaxed);
        if (result.dry) {
            bufferUnderruns_.fetch_add(1, std::memory_order_relaxed);
        }
        if (result.ended) {
            v->playing = false;
            v->atEnd = true;
            v->endedSeq.store(v->playSeq, std::memory_order_release);
            v->endNotices.fetch_add(result.failed ? Voice::kFailedEnd : Voice::kEnd, std::memory_order_release);
            events_.post();
        }
    }
}

void Mixer::mix(float* out, std::uint32_t frames, bool wait)
{
    const FlushDenormals flush;
    processCommands();
    playedLastBlock_ = false;
    while (frames > 0) {
        const std::uint32_t n = std::min(frames, kMaxBlock);
        mixBlock(out, n, wait);
        limiter_.process(out, n);
        out += 2 * n;
        frames -= n;
    }
}

} // namespace klangor::audio
