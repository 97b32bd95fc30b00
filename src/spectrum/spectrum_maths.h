// The per-column height maths of the spectrum display, free of any painting so it can be tested on its own.
#pragma once

#include <array>

namespace klangor::spectrum {

// One 1024-point FFT request: values 0..511 are linear magnitudes; value 512 is never written.
using TFFTData = std::array<float, 513>;

// The display keeps 129 columns; with a step of 1 they show FFT values 5..133.
inline constexpr int ColumnCount = 129;
// The lowest FFT values hold the DC offset and rumble, which would light the first columns all the time.
inline constexpr int FirstShownValue = 5;
// Pixels of bar height per unit of linear magnitude.
inline constexpr int PixelsPerMagnitude = 500;

// The falling bar and peak heights of one column, in pixels.
struct ColumnHeights
{
    int peak = 0;
    int bar = 0;

    bool operator==(const ColumnHeights&) const = default;
};

// The FFT value column `column` shows with step `drawRes`, or 0 when that index lies outside the buffer (a step
// outside 0..3 would otherwise read past its end).
float columnMagnitude(const TFFTData& fft, int column, int drawRes);

// Target height of a column: |magnitude| × 500 truncated toward zero, at most `specHeight`. The product is formed
// in double precision: the float nearest to 0.08 lies just below it and must give 39, not 40. A NaN gives 0.
int targetHeight(float magnitude, int specHeight);

// One frame of fall: a peak or bar below the target sinks by its fall-off, otherwise it jumps to the target; what
// sinks below 0 stops at 0. Saturates instead of wrapping for absurd fall-off settings.
ColumnHeights nextColumnHeights(ColumnHeights now, int target, int peakFall, int lineFall);

} // namespace klangor::spectrum
