#include "audio/engine/mixer.h"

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
    , discard_(kMaxBlock * 2)
    , snapshots_(snapshotSlots())
    , commands_(1024)
    , events_(events)
{
    voices_.reserve(kMaxVoices);
}

bool Mixer::post(const MixerCommand& command)
{
    return commands_.push(command);
}

void Mixer::processCommands(bool withdrawStarts)
{
    MixerCommand command;
    while (commands_.pop(command)) {
        apply(command, withdrawStarts);
        commandFrame_ = frame_;
    }
}

void Mixer::apply(const MixerCommand& c, bool withdrawStarts)
{
    Voice& v = *c.voice;
    VoiceState& s = v.state;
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
        // A start its output did not take leaves the voice as it was. A play over one under way changes nothing to
        // be heard, so it is taken as ever.
        if (withdrawStarts && !s.playing) {
            v.endedSeq.store(c.seq, std::memory_order_release);
            v.endNotices.fetch_add(Voice::kWithdrawnEnd, std::memory_order_release);
            events_.post();
            break;
        }
        // A stream that played to its end starts again from its beginning; any other plays on from where it is.
        if (s.atEnd) {
            v.seek(0);
            s.atEnd = false;
        }
        // The gain is chosen before a play starts and never changes under it.
        if (!s.playing) {
            s.gain = s.nextGain;
        }
        s.playSeq = c.seq;
        s.playing = true;
        break;
    case MixerCommand::Kind::Stop:
        s.playing = false;
        v.stalled.store(false, std::memory_order_relaxed);
        break;
    case MixerCommand::Kind::SetVolume:
        s.volume = c.value;
        s.slideFrames = 0;
        v.volumeNow.store(s.volume, std::memory_order_relaxed);
        break;
    case MixerCommand::Kind::Slide:
        s.slideFrom = s.volume;
        s.slideTo = c.value;
        s.slideDone = 0;
        s.slideFrames = c.frames;
        if (c.frames == 0) {
            s.volume = c.value;
        }
        break;
    case MixerCommand::Kind::SetGain:
        s.nextGain = c.value;
        break;
    case MixerCommand::Kind::Seek:
        v.seek(c.position);
        s.atEnd = false;
        break;
    }
}

void Mixer::addWithVolume(Voice& v, const float* in, float* out, std::uint32_t frames)
{
    VoiceState& s = v.state;
    std::uint32_t i = 0;
    // A slide moves the volume a little at every frame, so it never steps audibly.
    for (; i < frames && s.slideFrames != 0; ++i) {
        ++s.slideDone;
        if (s.slideDone >= s.slideFrames) {
            s.volume = s.slideTo;
            s.slideFrames = 0;
        } else {
            s.volume = s.slideFrom
                + (s.slideTo - s.slideFrom) * static_cast<float>(static_cast<double>(s.slideDone) / s.slideFrames);
        }
        out[2 * i] += in[2 * i] * (s.volume * s.gain);
        out[2 * i + 1] += in[2 * i + 1] * (s.volume * s.gain);
    }
    const float gain = s.volume * s.gain;
    for (; i < frames; ++i) {
        out[2 * i] += in[2 * i] * gain;
        out[2 * i + 1] += in[2 * i + 1] * gain;
    }
    v.volumeNow.store(s.volume, std::memory_order_relaxed);
}

void Mixer::mixBlock(float* out, std::uint32_t frames, bool wait)
{
    std::fill(out, out + 2 * frames, 0.0f);
    for (Voice* v : voices_) {
        v->maintain();
        VoiceState& s = v->state;
        if (!s.playing) {
            continue;
        }
        playedLastBlock_ = true;
        const PullResult result = v->render(scratch_.data(), frames, wait);
        if (!replaying_) {
            v->history.append(scratch_.data(), result.frames);
        }
        addWithVolume(*v, scratch_.data(), out, frames);
        v->stalled.store(result.dry, std::memory_order_relaxed);
        if (result.dry) {
            bufferUnderruns_.fetch_add(1, std::memory_order_relaxed);
        }
        if (result.ended) {
            s.playing = false;
            s.atEnd = true;
            // A play that a rewind stepped back over its end meets it again: it was told the first time.
            if (v->endedSeq.load(std::memory_order_relaxed) != s.playSeq) {
                v->endedSeq.store(s.playSeq, std::memory_order_release);
                v->endNotices.fetch_add(result.failed ? Voice::kFailedEnd : Voice::kEnd, std::memory_order_release);
                events_.post();
            }
        }
    }
}

void Mixer::takeSnapshot()
{
    const std::size_t slot = taken_ % snapshots_.size();
    snapshots_[slot] = Snapshot{frame_, limiter_.gain()};
    for (Voice* v : voices_) {
        v->save(slot);
    }
    ++taken_;
}

void Mixer::mixFrames(float* out, std::uint32_t frames, bool wait)
{
    while (frames > 0) {
        const std::uint32_t n = std::min(frames, kMaxBlock);
        takeSnapshot();
        mixBlock(out, n, wait);
        limiter_.process(out, n);
        frame_ += n;
        out += 2 * n;
        frames -= n;
    }
}

void Mixer::mix(float* out, std::uint32_t frames, bool wait)
{
    const FlushDenormals flush;
    processCommands();
    playedLastBlock_ = false;
    mixFrames(out, frames, wait);
}

std::uint64_t Mixer::earliestRewind() const
{
    if (taken_ == 0) {
        return frame_;
    }
    const std::uint64_t oldest = taken_ > snapshots_.size() ? snapshots_[taken_ % snapshots_.size()].frame : 0;
    // A voice steps back by at most as many frames as the mix; its history must still hold the block it replays
    // from.
    const std::uint64_t reach = historyFrames() - kMaxBlock;
    const std::uint64_t kept = frame_ > reach ? frame_ - reach : 0;
    // A rewind replaces the states after it; one of those still in the ring may name a later frame than the
    // oldest one now holds, which only makes this answer later than it could be.
    return std::min(std::max({commandFrame_, oldest, kept}), frame_);
}

std::uint64_t Mixer::rewindTarget(std::int64_t queued, std::uint32_t margin) const
{
    if (queued <= margin || static_cast<std::uint64_t>(queued) > frame_) {
        return frame_;
    }
    return std::max(frame_ - static_cast<std::uint64_t>(queued) + margin, earliestRewind());
}

void Mixer::rewind(std::uint64_t to)
{
    if (to >= frame_ || to < earliestRewind()) {
        return;
    }
    // The newest state kept at or before `to`; from there the mix runs again up to `to`, as it ran the first time.
    std::uint64_t k = taken_ - 1;
    while (snapshots_[k % snapshots_.size()].frame > to) {
        --k;
    }
    const std::size_t slot = k % snapshots_.size();
    frame_ = snapshots_[slot].frame;
    limiter_.setGain(snapshots_[slot].limiterGain);
    for (Voice* v : voices_) {
        v->restore(slot);
    }
    taken_ = k;
    replaying_ = true;
    skip(to - frame_);
    replaying_ = false;
}

void Mixer::skip(std::uint64_t frames)
{
    const FlushDenormals flush;
    while (frames > 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, kMaxBlock));
        mixFrames(discard_.data(), n, false);
        frames -= n;
    }
}

} // namespace klangor::audio
