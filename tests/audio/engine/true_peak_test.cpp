// The true-peak meter, which leaves out the interpolation of every stretch that cannot reach the highest peak so far:
// it gives exactly what interpolating every sample gives, and agrees with libebur128's true peak, on signals whose
// peaks fall on and between the samples, at each oversampling factor (4x, 2x), fed in blocks of any size; and it
// finds the highest value that can lie between samples of a given peak.
#include "audio/engine/true_peak.h"

#include <algorithm>
#include <cmath>
#include <ebur128.h>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <vector>

namespace klangor::audio {
namespace {

constexpr int kChannels = 2;

struct Signal
{
    const char* name;
    // Interleaved stereo, `frames` frames at `rate`.
    std::function<std::vector<float>(int rate, int frames)> make;
    // Whether any interpolator after BS.1770 gives its true peak within 0.2 dB, libebur128's too.
    bool agreed = true;
};

std::vector<float> sine(int rate, int frames, double freq, double amplitude, double phase)
{
    std::vector<float> out;
    for (int i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * freq * i / rate + phase));
        out.insert(out.end(), kChannels, value);
    }
    return out;
}

// Noise, gently low-passed as music is: where the two interpolators' transition bands differ, at the Nyquist
// frequency, either answer is as good as the other.
std::vector<float> noise(int rate, int frames, float sigma)
{
    std::mt19937 random(static_cast<unsigned>(rate));
    std::normal_distribution<float> gauss(0.0f, sigma);
    std::vector<float> out;
    float previous[kChannels]{};
    for (int i = 0; i < frames; ++i) {
        for (float& last : previous) {
            const float next = gauss(random);
            out.push_back(0.5f * (last + next));
            last = next;
        }
    }
    return out;
}

const Signal kSignals[] = {
    {"sine_near_full_scale", [](int rate, int frames) { return sine(rate, frames, 997.0, 0.989, 0.0); }},
    // A quarter of the sampling rate, 45 degrees off the samples: every sample is 3 dB below the true peak, which
    // lies half-way between two.
    {"quarter_rate_45_degrees",
     [](int rate, int frames) { return sine(rate, frames, rate / 4.0, 0.9, std::numbers::pi / 4); }},
    // 22.5 degrees off: the true peak lies a quarter of the way between two samples.
    {"quarter_rate_22_5_degrees",
     [](int rate, int frames) { return sine(rate, frames, rate / 4.0, 0.9, std::numbers::pi / 8); }},
    {"noise", [](int rate, int frames) { return noise(rate, frames, 0.2f); }},
    // A sine 6 dB over full scale, clipped: its overs lie between the samples.
    {"clipped",
     [](int rate, int frames) {
         auto out = sine(rate, frames, 1234.5, 2.0, 0.3);
         for (float& v : out) {
             v = std::clamp(v, -1.0f, 1.0f);
         }
         return out;
     }},
    // Quiet most of the time with a few loud moments, the loudest between two samples near the end: the stretches
    // before it are left out against a lower peak than the final one.
    {"late_peak",
     [](int rate, int frames) {
         auto out = noise(rate, frames, 0.02f);
         const auto burst = sine(rate, 64, rate / 4.0, 0.5, std::numbers::pi / 4);
         const auto peak = sine(rate, 64, rate / 4.0, 0.8, std::numbers::pi / 4);
         std::copy(burst.begin(), burst.end(), out.begin() + kChannels * (frames / 3));
         std::copy(peak.begin(), peak.end(), out.begin() + kChannels * (frames - 300));
         return out;
     }},
    // One full-scale sample, then, in quiet noise, the twelve samples whose signs follow the interpolator's taps
    // half-way between its middle two: the highest value between samples that samples of 0.53 can give, 3 % over
    // the full-scale sample before. It is the stretch a bound too small would leave out.
    {"highest_between_samples",
     [](int rate, int frames) {
         auto out = noise(rate, frames, 0.01f);
         std::fill_n(out.begin() + kChannels * (frames / 4), kChannels, 1.0f);
         const float signs[] = {-1, 1, -1, 1, -1, 1, 1, -1, 1, -1, 1, -1};
         for (std::size_t i = 0; i < std::size(signs); ++i) {
             std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(kChannels * (frames / 2 + i)), kChannels,
                         0.53f * signs[i]);
         }
         return out;
     },
     false},
};

class TruePeakTest : public ::testing::TestWithParam<Signal>
{
};

TEST_P(TruePeakTest, LeavesOutOnlyWhatCannotMatterAndAgreesWithLibebur128)
{
    for (const int rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        const int frames = rate / 2;
        const std::vector<float> samples = GetParam().make(rate, frames);

        // Every sample interpolated: each channel after the silence a meter starts from.
        const TruePeakMeter reference(rate, kChannels);
        float full = 0.0f;
        for (int c = 0; c < kChannels; ++c) {
            std::vector<float> line(TruePeakMeter::kTapsPerPhase - 1, 0.0f);
            for (int i = 0; i < frames; ++i) {
                line.push_back(samples[static_cast<std::size_t>(i * kChannels + c)]);
                full = std::max(full, std::fabs(line.back()));
            }
            full = std::max(full,
                            reference.interpolatedPeak(line.data() + TruePeakMeter::kTapsPerPhase - 1,
                                                       static_cast<std::size_t>(frames)));
        }

        ebur128_state* state = ebur128_init(kChannels, static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
        ASSERT_NE(state, nullptr);
        ebur128_add_frames_float(state, samples.data(), static_cast<std::size_t>(frames));
        double libebur128 = 0.0;
        for (unsigned c = 0; c < kChannels; ++c) {
            double channel = 0.0;
            ebur128_true_peak(state, c, &channel);
            libebur128 = std::max(libebur128, channel);
        }
        ebur128_destroy(&state);

        // As the analysis feeds it, in blocks of 4096 frames, and in blocks of sizes that fit no stretch.
        for (const std::size_t block : {std::size_t{4096}, std::size_t{1000}, std::size_t{7}}) {
            SCOPED_TRACE(block);
            TruePeakMeter meter(rate, kChannels);
            for (std::size_t at = 0; at < static_cast<std::size_t>(frames); at += block) {
                meter.add(samples.data() + at * kChannels, std::min(block, static_cast<std::size_t>(frames) - at));
            }
            EXPECT_EQ(meter.peak(), static_cast<double>(full));
            if (GetParam().agreed) {
                EXPECT_NEAR(20.0 * std::log10(meter.peak()), 20.0 * std::log10(libebur128), 0.2);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, TruePeakTest, ::testing::ValuesIn(kSignals),
                         [](const ::testing::TestParamInfo<Signal>& info) { return std::string(info.param.name); });

} // namespace
} // namespace klangor::audio
