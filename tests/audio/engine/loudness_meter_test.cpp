// The engine's loudness meter gives what libebur128 gives (exact gating, no histogram) on signals that exercise
// each of its rules: the K-weighting at several sampling rates (one whose 100 ms are no whole number of samples),
// mono counted twice, the surrounds' weight and the LFE left out, both gates, and any block size it is fed in.
#include "audio/engine/loudness_meter.h"

#include <cmath>
#include <ebur128.h>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace klangor::audio {
namespace {

struct Case
{
    const char* name;
    int rate;
    int channels;
    // Interleaved frames.
    std::vector<float> (*make)(int rate, int channels);
};

// Noise of `seconds` at `level` on every channel, a different draw on each.
std::vector<float> noise(int rate, int channels, double seconds, float level, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, level);
    std::vector<float> out(static_cast<std::size_t>(seconds * rate) * static_cast<std::size_t>(channels));
    for (float& v : out) {
        v = gauss(random);
    }
    return out;
}

// 4 s loud, 6 s 30 dB quieter (below the relative gate), 3 s at -80 dB (below the absolute gate), 4 s loud again.
std::vector<float> gated(int rate, int channels)
{
    std::vector<float> out;
    for (const auto& [seconds, level] : {std::pair{4.0, 0.2f}, {6.0, 0.0063f}, {3.0, 0.0001f}, {4.0, 0.15f}}) {
        const auto part = noise(rate, channels, seconds, level, static_cast<unsigned>(seconds * 1000));
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A loud LFE, which must not count, and every other channel at a level of its own.
std::vector<float> surround(int rate, int channels)
{
    auto out = noise(rate, channels, 5.0, 0.1f, 7);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<int>(i % static_cast<std::size_t>(channels));
        out[i] *= c == 3 ? 5.0f : 1.0f / static_cast<float>(c + 1);
    }
    return out;
}

std::vector<float> plainNoise(int rate, int channels)
{
    return noise(rate, channels, 5.0, 0.1f, 11);
}

double reference(const Case& c, const std::vector<float>& frames)
{
    ebur128_state* state
        = ebur128_init(static_cast<unsigned>(c.channels), static_cast<unsigned long>(c.rate), EBUR128_MODE_I);
    if (c.channels == 1) {
        ebur128_set_channel(state, 0, EBUR128_DUAL_MONO);
    }
    ebur128_add_frames_float(state, frames.data(), frames.size() / static_cast<std::size_t>(c.channels));
    double integrated = 0;
    ebur128_loudness_global(state, &integrated);
    ebur128_destroy(&state);
    return integrated;
}

class LoudnessMeterCase : public ::testing::TestWithParam<Case>
{
};

TEST_P(LoudnessMeterCase, AgreesWithLibebur128WhateverTheBlocksItIsFedIn)
{
    const Case& c = GetParam();
    const std::vector<float> frames = c.make(c.rate, c.channels);
    const double expected = reference(c, frames);
    ASSERT_TRUE(std::isfinite(expected));
    const std::size_t total = frames.size() / static_cast<std::size_t>(c.channels);
    for (const std::size_t block : {std::size_t{4096}, std::size_t{997}, total}) {
        LoudnessMeter meter(c.rate, c.channels);
        for (std::size_t at = 0; at < total; at += block) {
            meter.add(frames.data() + at * static_cast<std::size_t>(c.channels), std::min(block, total - at));
        }
        EXPECT_NEAR(meter.integrated(), expected, 0.01) << "fed in blocks of " << block << " frames";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, LoudnessMeterCase,
    ::testing::Values(Case{"stereo_44100", 44100, 2, plainNoise}, Case{"stereo_48000", 48000, 2, plainNoise},
                      Case{"stereo_96000", 96000, 2, plainNoise}, Case{"mono_22050", 22050, 1, plainNoise},
                      Case{"stereo_11025", 11025, 2, plainNoise}, Case{"both_gates", 44100, 2, gated},
                      Case{"mono_both_gates", 48000, 1, gated}, Case{"five_one", 48000, 6, surround}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(LoudnessMeter, TellsNothingToMatchFromTooShortSilentAndBrokenSignals)
{
    const int rate = 48000;
    LoudnessMeter tooShort(rate, 2);
    const auto shortNoise = noise(rate, 2, 0.39, 0.1f, 3);
    tooShort.add(shortNoise.data(), shortNoise.size() / 2);
    EXPECT_EQ(tooShort.integrated(), -HUGE_VAL);

    LoudnessMeter silent(rate, 2);
    const std::vector<float> zeros(2 * rate * 2, 0.0f);
    silent.add(zeros.data(), zeros.size() / 2);
    EXPECT_EQ(silent.integrated(), -HUGE_VAL);

    LoudnessMeter broken(rate, 2);
    auto withNan = noise(rate, 2, 1.0, 0.1f, 5);
    withNan[1000] = std::nanf("");
    broken.add(withNan.data(), withNan.size() / 2);
    EXPECT_TRUE(std::isnan(broken.integrated()));
}

} // namespace
} // namespace klangor::audio
