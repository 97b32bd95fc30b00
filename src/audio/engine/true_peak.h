// True peak after ITU-R BS.1770-4 Annex 2: the highest magnitude of the signal oversampled 4x (2x from 96 kHz, not
// at all from 192 kHz) by a 12-taps-per-phase interpolator, or of the samples themselves where they are higher.
// libebur128 measures it too, but at seven times the cost of its loudness measurement (double precision, a loop the
// compiler cannot vectorize); this one runs in float over whole blocks, so the analysis costs little more than the
// decoding.
#pragma once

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

private:
    int factor_;
    int channels_;
    std::vector<float> phases_; // factor_ phases of kTapsPerPhase taps each; phase 0 is the samples
    std::vector<float> history_; // per channel, its last kTapsPerPhase - 1 samples
    std::vector<float> line_; // one channel: its history, then the block
    std::vector<float> sum_;
    float peak_ = 0.0f;
};

} // namespace klangor::audio
