/*
 * Picks a column's FFT value, turns it into a capped pixel height and lets bar and peak fall
 * towards it frame by frame.
 */
#include "spectrum/spectrum_maths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace klangor::spectrum {

namespace {

int fall(int height, int target, int fallOff)
{
    // The fall may pass the target: 10 with target 4 and fall-off 8 gives 2, and the next frame
    // jumps to 4.
    const std::int64_t next = target < height ? std::int64_t{height} - fallOff : target;
    return static_cast<int>(std::clamp<std::int64_t>(next, 0, std::numeric_limits<int>::max()));
}

} // namespace

float columnMagnitude(const TFFTData& fft, int column, int drawRes)
{
    const std::int64_t index = std::int64_t{column} * drawRes + FirstShownValue;
    if (index < 0 || index >= static_cast<std::int64_t>(fft.size())) {
        return 0.0f;
    }
    return fft[static_cast<std::size_t>(index)];
}

int targetHeight(float magnitude, int specHeight)
{
    const double height = std::fabs(static_cast<double>(magnitude)) * PixelsPerMagnitude;
    if (std::isnan(height)) {
        return 0;
    }
    // Capping before the cast matters, since converting an infinite or huge double to int is
    // undefined.
    if (height > specHeight) {
        return specHeight;
    }
    return static_cast<int>(height);
}

ColumnHeights nextColumnHeights(ColumnHeights now, int target, int peakFall, int lineFall)
{
    return {.peak = fall(now.peak, target, peakFall), .bar = fall(now.bar, target, lineFall)};
}

} // namespace klangor::spectrum
