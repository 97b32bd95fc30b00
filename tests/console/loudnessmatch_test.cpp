// The gain rule: to the target, never past the true-peak ceiling, and nothing for a jingle without a measurement.
#include "console/loudnessmatch.h"

#include <cmath>
#include <gtest/gtest.h>

namespace audio = klangor::audio;

namespace {

struct GainCase
{
    const char* name;
    audio::LoudnessStatus status;
    double integrated;
    double truePeak;
    double target;
    std::optional<double> gainDb; // nothing: plays unmatched
    bool peakLimited;
};

// What ctest lists for a case.
void PrintTo(const GainCase& c, std::ostream* os)
{
    *os << c.name;
}

class GainRule : public ::testing::TestWithParam<GainCase>
{
};

TEST_P(GainRule, GivesThePlainGainToTheTargetBelowTheCeiling)
{
    const GainCase& c = GetParam();
    audio::Loudness measured;
    measured.status = c.status;
    measured.integrated = c.integrated;
    measured.truePeak = c.truePeak;
    const auto gain = loudness::matchedGain(measured, c.target);
    ASSERT_EQ(gain.has_value(), c.gainDb.has_value());
    if (gain) {
        EXPECT_NEAR(gain->db, *c.gainDb, 1e-12);
        EXPECT_EQ(gain->peakLimited, c.peakLimited);
    }
}

constexpr double inf = HUGE_VAL;

INSTANTIATE_TEST_SUITE_P(
    Cases, GainRule,
    ::testing::Values(GainCase{"quiet_raised_to_target", audio::LOUDNESS_MEASURED, -23, -10, -18, 5.0, false},
                      GainCase{"loud_lowered_to_target", audio::LOUDNESS_MEASURED, -9, -0.1, -18, -9.0, false},
                      GainCase{"at_target", audio::LOUDNESS_MEASURED, -18, -4, -18, 0.0, false},
                      GainCase{"broadcast_target", audio::LOUDNESS_MEASURED, -14, -1, -23, -9.0, false},
                      // Raising by 12 dB would push the peak to +4 dBTP: only as far as -1 dBTP.
                      GainCase{"raise_stops_at_ceiling", audio::LOUDNESS_MEASURED, -30, -8, -18, 7.0, true},
                      // At the target already, but its peak is over the ceiling: turned down to it.
                      GainCase{"at_target_peak_over_ceiling", audio::LOUDNESS_MEASURED, -18, 0.5, -18, -1.5, true},
                      GainCase{"exactly_at_ceiling", audio::LOUDNESS_MEASURED, -24, -7, -18, 6.0, false},
                      GainCase{"silent", audio::LOUDNESS_SILENT, -inf, -inf, -18, std::nullopt, false},
                      GainCase{"silent_with_noise_peak", audio::LOUDNESS_SILENT, -inf, -75, -18, std::nullopt, false},
                      GainCase{"too_short", audio::LOUDNESS_TOO_SHORT, -inf, -6, -18, std::nullopt, false},
                      GainCase{"failed", audio::LOUDNESS_FAILED, 0, 0, -18, std::nullopt, false},
                      GainCase{"pending", audio::LOUDNESS_PENDING, 0, 0, -18, std::nullopt, false},
                      GainCase{"never_asked", audio::LOUDNESS_NONE, 0, 0, -18, std::nullopt, false}),
    [](const ::testing::TestParamInfo<GainCase>& info) { return std::string(info.param.name); });

TEST(GainRule, LinearFactor)
{
    EXPECT_DOUBLE_EQ(loudness::linear(0.0), 1.0);
    EXPECT_NEAR(loudness::linear(-6.0206), 0.5, 1e-5);
    EXPECT_NEAR(loudness::linear(20.0), 10.0, 1e-12);
}

} // namespace
