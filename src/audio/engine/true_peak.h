// True peak after ITU-R BS.1770-4 Annex 2: the highest magnitude of the signal oversampled 4x (2x from 96 kHz, not
// at all from 192 kHz) by a 12-taps-per-phase interpolator, or of the samples themselves where they are higher.
// libebur128 measures it too, but at seven times the cost of its loudness measurement (double precision, a loop the
// compiler cannot vectorize, every sample of every block); this one runs in float over whole stretches of samples,
// with the symmetry of the filter halving its multiplications, and leaves out every stretch that cannot reach the
// highest peak found so far: the interpolated values of a stretch are at most its sample peak times the sum of the
// magnitudes of a phase's taps. So it costs a small part of what decoding an MP3 costs (bench/engine).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace klangor::audio {

class TruePeakMeter
{
public:
    static constexpr int kTapsPerPhase = 12;

    TruePeakMeter(int rate, int channels);

    // Interleaved frames, `channels` samples each.
    void add(const float* frames, std::size_t count);
    // The highest magnitude so far, of any channel: 1.0 is full scale.
    double peak() const { return peak_; }

    // The highest magnitude of the values the interpolator puts between the samples of one channel, for the
    // `count` samples from `samples` on, which follow kTapsPerPhase - 1 samples that can be read (the channel's
    // history): what add() computes for each stretch it does not leave out.
    float interpolatedPeak(const float* samples, std::size_t count) const;

private:
    static constexpr int kHalf = kTapsPerPhase / 2;

    int factor_;
    int channels_;
    // The taps of each phase are symmetric, or those of phases 1 and 3 of 4x mirror each other: the interpolator
    // works on the sums and differences of the samples kTapsPerPhase - 1 - 2j apart, j < kHalf.
    std::array<float, kHalf> middle_{}; // the half-way phase (2 of 4x, 1 of 2x), for the sums
    std::array<float, kHalf> quarterSum_{}; // phase 1 + phase 3 of 4x, for the sums
    std::array<float, kHalf> quarterDifference_{}; // phase 1 - phase 3 of 4x, for the differences
    float bound_ = 0.0f; // no interpolated value exceeds the samples' peak times this
    std::vector<float> history_; // per channel, its last kTapsPerPhase - 1 samples
    std::vector<float> line_; // one channel: its history, then the block
    std::vector<float> stretchPeaks_;
    float peak_ = 0.0f;
};

} // namespace klangor::audio
