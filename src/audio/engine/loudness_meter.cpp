#include "audio/engine/loudness_meter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace klangor::audio {

namespace {

// The two sections of the K-weighting as analogue prototypes (BS.1770-4's 48 kHz coefficients, taken back through
// the bilinear transform), so that every sampling rate gets its own.
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kPassHz = 38.13547087602444;
constexpr double kPassQ = 0.5003270373238773;
// Two channels side by side in one register: the filters' arithmetic runs on both at once.
using Pair = double __attribute__((vector_size(2 * sizeof(double))));

constexpr double kAbsoluteGate = -70.0;
constexpr double kRelativeGate = -10.0;

double loudnessOf(double power)
{
    return -0.691 + 10.0 * std::log10(power);
}

} // namespace

LoudnessMeter::LoudnessMeter(int rate, int channels)
    : channels_(channels)
    , weights_(static_cast<std::size_t>(channels), 0.0)
    , state_(static_cast<std::size_t>(channels))
    , subBlockFrames_(static_cast<std::size_t>((rate + 5) / 10))
{
    {
        const double k = std::tan(std::numbers::pi * kShelfHz / rate);
        const double vh = std::pow(10.0, kShelfGainDb / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / kShelfQ + k * k;
        shelf_ = {(vh + vb * k / kShelfQ + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / kShelfQ + k * k) / a0,
                  2.0 * (k * k - 1.0) / a0, (1.0 - k / kShelfQ + k * k) / a0};
    }
    {
        const double k = std::tan(std::numbers::pi * kPassHz / rate);
        const double a0 = 1.0 + k / kPassQ + k * k;
        highPass_ = {2.0 * (k * k - 1.0) / a0, (1.0 - k / kPassQ + k * k) / a0};
    }
    if (channels == 1) {
        weights_[0] = 2.0;
    } else {
        // Left, right, centre, LFE, left and right surround; further channels are not counted.
        constexpr double kWeights[] = {1.0, 1.0, 1.0, 0.0, 1.41, 1.41};
        for (int c = 0; c < channels && c < 6; ++c) {
            weights_[static_cast<std::size_t>(c)] = kWeights[c];
        }
    }
}

void LoudnessMeter::add(const float* frames, std::size_t count)
{
    const auto channels = static_cast<std::size_t>(channels_);
    std::vector<double> sums(channels);
    while (count > 0) {
        const std::size_t take = std::min(count, subBlockFrames_ - inSubBlock_);
        if (channels == 2) {
            filter<Pair>(frames, channels, take, state_.data(), sums.data());
        } else {
            for (std::size_t c = 0; c < channels; ++c) {
                filter<double>(frames + c, channels, take, &state_[c], &sums[c]);
            }
        }
        for (std::size_t c = 0; c < channels; ++c) {
            subBlockSum_ += weights_[c] * sums[c];
        }
        frames += take * channels;
        count -= take;
        inSubBlock_ += take;
        if (inSubBlock_ == subBlockFrames_) {
            if (++subBlocks_ >= 4) {
                const double sum = lastSubBlocks_[0] + lastSubBlocks_[1] + lastSubBlocks_[2] + subBlockSum_;
                blockPowers_.push_back(sum / static_cast<double>(4 * subBlockFrames_));
            }
            lastSubBlocks_ = {lastSubBlocks_[1], lastSubBlocks_[2], subBlockSum_};
            subBlockSum_ = 0;
            inSubBlock_ = 0;
        }
    }
}

template <typename Lanes>
void LoudnessMeter::filter(const float* frames, std::size_t stride, std::size_t count, ChannelState* state,
                           double* sums) const
{
    constexpr std::size_t lanes = sizeof(Lanes) / sizeof(double);
    // Lanes from what `value` gives for each lane, and a lane's value (by value: a vector's element cannot be bound
    // to a reference).
    const auto make = [](auto value) -> Lanes {
        if constexpr (lanes == 1) {
            return value(0);
        } else {
            return Lanes{value(0), value(1)};
        }
    };
    const auto get = [](const Lanes& v, std::size_t l) -> double {
        if constexpr (lanes == 1) {
            return v;
        } else {
            return v[l];
        }
    };
    Lanes shelf1 = make([&](std::size_t l) { return state[l].shelf1; });
    Lanes shelf2 = make([&](std::size_t l) { return state[l].shelf2; });
    Lanes pass1 = make([&](std::size_t l) { return state[l].pass1; });
    Lanes pass2 = make([&](std::size_t l) { return state[l].pass2; });
    Lanes sum{};
    // Transposed direct form II, both sections in one pass: the next sample's shelf does not wait for this one's
    // high pass, so the processor runs the two chains side by side.
    for (std::size_t i = 0; i < count; ++i, frames += stride) {
        const Lanes in = make([&](std::size_t l) { return double(frames[l]); });
        const Lanes shelved = shelf_.b0 * in + shelf1;
        shelf1 = shelf_.b1 * in - shelf_.a1 * shelved + shelf2;
        shelf2 = shelf_.b2 * in - shelf_.a2 * shelved;
        // The high pass's numerator is 1 - 2 z^-1 + z^-2.
        const Lanes out = shelved + pass1;
        pass1 = pass2 - 2.0 * shelved - highPass_.a1 * out;
        pass2 = shelved - highPass_.a2 * out;
        sum += out * out;
    }
    for (std::size_t l = 0; l < lanes; ++l) {
        state[l] = {get(shelf1, l), get(shelf2, l), get(pass1, l), get(pass2, l)};
        sums[l] = get(sum, l);
    }
}

double LoudnessMeter::integrated() const
{
    double aboveAbsolute = 0;
    std::size_t countAbsolute = 0;
    for (const double power : blockPowers_) {
        if (!std::isfinite(power)) {
            return std::nan("");
        }
        if (loudnessOf(power) > kAbsoluteGate) {
            aboveAbsolute += power;
            ++countAbsolute;
        }
    }
    if (countAbsolute == 0) {
        return -HUGE_VAL;
    }
    const double relativeGate = loudnessOf(aboveAbsolute / static_cast<double>(countAbsolute)) + kRelativeGate;
    double gated = 0;
    std::size_t countGated = 0;
    for (const double power : blockPowers_) {
        const double loudness = loudnessOf(power);
        if (loudness > kAbsoluteGate && loudness > relativeGate) {
            gated += power;
            ++countGated;
        }
    }
    return countGated == 0 ? -HUGE_VAL : loudnessOf(gated / static_cast<double>(countGated));
}

} // namespace klangor::audio
