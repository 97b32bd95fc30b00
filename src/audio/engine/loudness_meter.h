// Integrated loudness after ITU-R BS.1770-4 / EBU R128: each channel K-weighted (a high shelf, then a high pass),
// its mean square taken over 400 ms blocks that overlap by 75 %, the channels weighted (1 for left, right and centre,
// 1.41 for the surrounds, the LFE left out; a mono file counts twice, as it plays on both speakers), then the blocks
// gated: those above -70 LUFS, and of those the ones above the relative gate 10 LU below their own loudness.
// The filters run in double precision over whole blocks of frames, every channel's two sections side by side, so the
// processor overlaps their chains: it costs a small part of what decoding an MP3 costs (bench/engine). The gates are
// exact, from every block's power (8 bytes per 100 ms: half a megabyte for 100 minutes).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace klangor::audio {

class LoudnessMeter
{
public:
    LoudnessMeter(int rate, int channels);

    // Interleaved frames, `channels` samples each.
    void add(const float* frames, std::size_t count);
    // The integrated loudness in LUFS: -infinity when no block was complete or none passed the gates; NaN when a
    // block's power is no number or infinite (samples that are no numbers, or infinite).
    double integrated() const;

private:
    struct Section
    {
        double b0, b1, b2, a1, a2;
    };
    struct HighPass // its numerator is 1 - 2 z^-1 + z^-2
    {
        double a1, a2;
    };
    struct ChannelState
    {
        double shelf1 = 0, shelf2 = 0, pass1 = 0, pass2 = 0;
    };

    // The K-weighting of `count` frames from `frames` on, `stride` samples apart, of as many channels as `Lanes`
    // holds doubles (double: one, a vector of two: two side by side); each channel's sum of squares into `sums`.
    template <typename Lanes>
    void filter(const float* frames, std::size_t stride, std::size_t count, ChannelState* state, double* sums) const;

    Section shelf_;
    HighPass highPass_;
    int channels_;
    std::vector<double> weights_;
    std::vector<ChannelState> state_;
    std::size_t subBlockFrames_; // 100 ms
    std::size_t inSubBlock_ = 0; // frames of the current 100 ms so far
    double subBlockSum_ = 0; // their weighted sum of squares
    std::array<double, 3> lastSubBlocks_{}; // the three 100 ms before the current one, oldest first
    std::size_t subBlocks_ = 0; // complete 100 ms so far
    std::vector<double> blockPowers_; // the weighted mean square of every complete 400 ms block
};

} // namespace klangor::audio
