/*
 * Checks the arithmetic behind the spectrum's columns: a column picks one FFT value, its magnitude
 * becomes a target height in pixels, and that target moves bar and peak on by one frame. The
 * heights are passed in and returned, so the tests carry the state from frame to frame themselves.
 */
#include "spectrum/spectrum_maths.h"

#include <gtest/gtest.h>
#include <limits>

using namespace klangor::spectrum;

struct HeightCase
{
    float magnitude;
    int height;
};

TEST(TargetHeight, TruncatesTheMagnitudeTimes500AndClampsToTheLargestHeight)
{
    // The sign is dropped: -0.05 × 500 gives 25. Converting infinity, NaN or 1e30 to int is
    // undefined in C++, so those rows require them to be dealt with before the conversion.
    const HeightCase cases[] = {
        {0.0f, 0},
        {0.079f, 39}, // 39.5
        {0.08f, 39}, // the float nearest 0.08 lies just below it; a float product would round up to 40
        {0.081f, 40},
        {0.082f, 40}, // 41, clamped
        {-0.081f, 40},
        {-0.05f, 25},
        {0.0019f, 0},
        {1e30f, 40},
        {std::numeric_limits<float>::infinity(), 40},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const HeightCase& c : cases) {
        EXPECT_EQ(targetHeight(c.magnitude, 40), c.height) << c.magnitude;
    }
}

TEST(ColumnMagnitude, ReadsValueColumnTimesStepPlusFiveAndNothingOutsideTheBuffer)
{
    TFFTData fft{};
    for (std::size_t n = 0; n < fft.size(); ++n) {
        // Each value equals its own index, so the result tells which element was read: 126 × 4 + 5
        // = 509.
        fft[n] = static_cast<float>(n);
    }
    EXPECT_EQ(columnMagnitude(fft, 0, 1), 5.0f);
    EXPECT_EQ(columnMagnitude(fft, 128, 1), 133.0f);
    EXPECT_EQ(columnMagnitude(fft, 77, 0), 5.0f);
    EXPECT_EQ(columnMagnitude(fft, 128, 3), 389.0f);
    EXPECT_EQ(columnMagnitude(fft, 126, 4), 509.0f);
    EXPECT_EQ(columnMagnitude(fft, 127, 4), 0.0f); // 513 is past the end
    EXPECT_EQ(columnMagnitude(fft, 10, -1), 0.0f);
    // 128 times this step does not fit an int, so the range check must not rely on an int product.
    EXPECT_EQ(columnMagnitude(fft, 128, std::numeric_limits<int>::max()), 0.0f);
}

TEST(NextColumnHeights, AFullBarFallsThreeAFrameAndItsPeakOneAFrameToZero)
{
    ColumnHeights h = nextColumnHeights({}, 40, 1, 3);
    ASSERT_EQ(h, (ColumnHeights{.peak = 40, .bar = 40}));
    for (int frame = 1; frame <= 40; ++frame) {
        h = nextColumnHeights(h, 0, 1, 3);
        EXPECT_EQ(h.peak, 40 - frame);
        EXPECT_EQ(h.bar, std::max(40 - 3 * frame, 0)) << frame; // 37, 34, … 1, then 0 (1 − 3 stops at 0)
    }
}

TEST(NextColumnHeights, RisesAtOnceAndFallsOnlyWhenTheTargetIsBelow)
{
    // The bar jumps from 4 to 7 while the peak, still above it, loses 1. In the next case the bar
    // at 7 holds the peak up.
    EXPECT_EQ(nextColumnHeights({.peak = 10, .bar = 4}, 7, 1, 3), (ColumnHeights{.peak = 9, .bar = 7}));
    EXPECT_EQ(nextColumnHeights({.peak = 7, .bar = 7}, 7, 1, 3), (ColumnHeights{.peak = 7, .bar = 7}));
    EXPECT_EQ(nextColumnHeights({.peak = 7, .bar = 7}, 8, 1, 3), (ColumnHeights{.peak = 8, .bar = 8}));
    EXPECT_EQ(nextColumnHeights({.peak = 5, .bar = 5}, 2, 1, 3), (ColumnHeights{.peak = 4, .bar = 2}));
}

TEST(NextColumnHeights, StaysWithinZeroAndIntMaxForAbsurdSettings)
{
    constexpr int max = std::numeric_limits<int>::max();
    constexpr int min = std::numeric_limits<int>::min();
    EXPECT_EQ(nextColumnHeights({}, -5, 1, 3), (ColumnHeights{})); // a negative largest height
    EXPECT_EQ(nextColumnHeights({.peak = 3, .bar = 3}, 0, max, max), (ColumnHeights{}));
    // The peak's new height, max - 1 - min, is 2^32 - 2 before the limit applies, too large for
    // int arithmetic.
    EXPECT_EQ(nextColumnHeights({.peak = max - 1, .bar = 5}, 0, min, -1),
              (ColumnHeights{.peak = max, .bar = 6})); // a negative fall-off makes heights rise, up to the limit
}
