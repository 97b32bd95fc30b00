#include "true_peak.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace klangor::audio {

namespace {

constexpr int kHistory = TruePeakMeter::kTapsPerPhase - 1;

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

} // namespace

TruePeakMeter::TruePeakMeter(int rate, int channels)
    : factor_(rate < 96000        ? 4
                  : rate < 192000 ? 2
                                  : 1)
    , channels_(channels)
    , history_(static_cast<std::size_t>(channels) * kHistory, 0.0f)
{
    // A Kaiser-windowed sinc low-pass at the original Nyquist frequency, cut into its phases: phase p gives the value
    // p / factor of a sample after each sample (delayed by half the filter, which a peak does not mind). Phase 0 is
    // the samples themselves and is left out. Each phase passes DC at exactly 1.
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
    phases_.resize(static_cast<std::size_t>(length));
    for (int p = 0; p < factor_; ++p) {
        double sum = 0.0;
        for (int j = 0; j < kTapsPerPhase; ++j) {
            sum += prototype[static_cast<std::size_t>(p + j * factor_)];
        }
        for (int j = 0; j < kTapsPerPhase; ++j) {
            phases_[static_cast<std::size_t>(p * kTapsPerPhase + j)]
                = static_cast<float>(prototype[static_cast<std::size_t>(p + j * factor_)] / sum);
        }
    }
}

void TruePeakMeter::add(const float* frames, std::size_t count)
{
    line_.resize(kHistory + count);
    sum_.resize(count);
    float peak = peak_;
    for (int c = 0; c < channels_; ++c) {
        float* history = history_.data() + static_cast<std::size_t>(c) * kHistory;
        std::copy(history, history + kHistory, line_.begin());
        for (std::size_t n = 0; n < count; ++n) {
            const float sample = frames[n * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)];
            line_[kHistory + n] = sample;
            peak = std::max(peak, std::fabs(sample));
        }
        // Phase by phase and tap by tap over the whole block: plain loops over contiguous floats that vectorize.
        const float* x = line_.data() + kHistory;
        for (int p = 1; p < factor_; ++p) {
            std::fill(sum_.begin(), sum_.end(), 0.0f);
            float* sum = sum_.data();
            for (int j = 0; j < kTapsPerPhase; ++j) {
                const float tap = phases_[static_cast<std::size_t>(p * kTapsPerPhase + j)];
                const float* from = x - j;
                for (std::size_t n = 0; n < count; ++n) {
                    sum[n] += tap * from[n];
                }
            }
            for (std::size_t n = 0; n < count; ++n) {
                peak = std::max(peak, std::fabs(sum[n]));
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
