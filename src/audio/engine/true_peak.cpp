#include "audio/engine/true_peak.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace klangor::audio {

namespace {

constexpr int kHistory = TruePeakMeter::kTapsPerPhase - 1;
// The unit in which stretches are left out: short enough that a loud moment costs little, long enough that the test
// costs nothing against the interpolation.
constexpr std::size_t kStretch = 64;

// The zeroth modified Bessel function of the first kind, for the Kaiser window.
double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// A magnitude (never negative) as an integer that orders as the magnitudes do: the highest of many is found in
// integers, which the compiler vectorizes, where a float maximum must keep to the rules for NaN and signed zero.
std::int32_t ordered(float magnitude)
{
    return std::bit_cast<std::int32_t>(magnitude);
}

} // namespace

TruePeakMeter::TruePeakMeter(int rate, int channels)
    : factor_(rate < 96000        ? 4
                  : rate < 192000 ? 2
                                  : 1)
    , channels_(channels)
    , history_(static_cast<std::size_t>(channels) * kHistory, 0.0f)
{
    // A Kaiser-windowed sinc low-pass at the original Nyquist frequency, cut into its phases: phase p gives the value
    // p / factor of a sample after each sample (delayed by half the filter, which a peak does not mind), as the sum
    // over j of its tap j times the sample j before. The prototype is symmetric about its centre, so phase p's taps
    // are phase (factor - p)'s backwards.
    const int length = factor_ * kTapsPerPhase;
    const double centre = kTapsPerPhase / 2 * factor_;
    constexpr double beta = 5.0;
    std::vector<double> prototype(static_cast<std::size_t>(length));
    for (int k = 0; k < length; ++k) {
        const double t = (k - centre) / factor_;
        const double sinc = t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
        const double r = (k - centre) / (centre + 1.0);
        prototype[static_cast<std::size_t>(k)] = sinc * besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta);
    }
    // Each phase normalised to pass DC at exactly 1; phase 0 (the samples) is not needed.
    auto tap = [&](int phase, int j) {
        double sum = 0.0;
        for (int i = 0; i < kTapsPerPhase; ++i) {
            sum += prototype[static_cast<std::size_t>(phase + i * factor_)];
        }
        return prototype[static_cast<std::size_t>(phase + j * factor_)] / sum;
    };
    double bound = 0.0;
    for (int p = 1; p < factor_; ++p) {
        double magnitudes = 0.0;
        for (int j = 0; j < kTapsPerPhase; ++j) {
            magnitudes += std::fabs(tap(p, j));
        }
        bound = std::max(bound, magnitudes);
    }
    // The margin lies far above what float rounding adds to an interpolated value.
    bound_ = static_cast<float>(bound * (1.0 + 1e-4));
    if (factor_ == 1) {
        return;
    }
    for (int j = 0; j < kHalf; ++j) {
        const auto at = static_cast<std::size_t>(j);
        middle_[at] = static_cast<float>(tap(factor_ / 2, j));
        if (factor_ == 4) {
            quarterSum_[at] = static_cast<float>(tap(1, j) + tap(3, j));
            quarterDifference_[at] = static_cast<float>(tap(1, j) - tap(3, j));
        }
    }
}

float TruePeakMeter::interpolatedPeak(const float* samples, std::size_t count) const
{
    std::int32_t peak = 0;
    // Plain loops over contiguous floats with the taps fixed: they vectorize over the samples.
    const float* middleTaps = middle_.data();
    const float* sumTaps = quarterSum_.data();
    const float* differenceTaps = quarterDifference_.data();
    if (factor_ == 4) {
        for (std::size_t n = 0; n < count; ++n) {
            const float* x = samples + n;
            float middle = 0.0f;
            float sum = 0.0f;
            float difference = 0.0f;
            for (int j = 0; j < kHalf; ++j) {
                const float a = x[-j];
                const float b = x[j - (kTapsPerPhase - 1)];
                middle += middleTaps[j] * (a + b);
                sum += sumTaps[j] * (a + b);
                difference += differenceTaps[j] * (a - b);
            }
            // Phase 1 is (sum + difference) / 2 and phase 3 (sum - difference) / 2: the larger of their magnitudes
            // is (|sum| + |difference|) / 2.
            peak
                = std::max(peak, ordered(std::max(std::fabs(middle), 0.5f * (std::fabs(sum) + std::fabs(difference)))));
        }
    } else if (factor_ == 2) {
        for (std::size_t n = 0; n < count; ++n) {
            const float* x = samples + n;
            float middle = 0.0f;
            for (int j = 0; j < kHalf; ++j) {
                middle += middleTaps[j] * (x[-j] + x[j - (kTapsPerPhase - 1)]);
            }
            peak = std::max(peak, ordered(std::fabs(middle)));
        }
    }
    return std::bit_cast<float>(peak);
}

void TruePeakMeter::add(const float* frames, std::size_t count)
{
    line_.resize(kHistory + count);
    stretchPeaks_.resize((count + kStretch - 1) / kStretch);
    float peak = peak_;
    for (int c = 0; c < channels_; ++c) {
        float* history = history_.data() + static_cast<std::size_t>(c) * kHistory;
        std::copy(history, history + kHistory, line_.begin());
        float* line = line_.data();
        for (std::size_t n = 0; n < count; ++n) {
            line[kHistory + n] = frames[n * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)];
        }
        // The sample peak of each stretch together with the samples before it that its interpolated values reach
        // (history: already counted), and so the block's, first: the higher the peak, the more stretches are left
        // out.
        for (std::size_t k = 0; k < stretchPeaks_.size(); ++k) {
            const std::size_t end = std::min(count, (k + 1) * kStretch) + kHistory;
            std::int32_t stretch = 0;
            for (std::size_t i = k * kStretch; i < end; ++i) {
                stretch = std::max(stretch, ordered(std::fabs(line[i])));
            }
            stretchPeaks_[k] = std::bit_cast<float>(stretch);
            peak = std::max(peak, stretchPeaks_[k]);
        }
        for (std::size_t k = 0; k < stretchPeaks_.size(); ++k) {
            if (stretchPeaks_[k] * bound_ > peak) {
                const std::size_t start = k * kStretch;
                peak = std::max(peak, interpolatedPeak(line + kHistory + start, std::min(count - start, kStretch)));
            }
        }
        if (count >= static_cast<std::size_t>(kHistory)) {
            std::copy(line_.end() - kHistory, line_.end(), history);
        } else {
            std::copy(line_.begin() + static_cast<std::ptrdiff_t>(count), line_.begin() + kHistory + count, history);
        }
    }
    peak_ = peak;
}

} // namespace klangor::audio
