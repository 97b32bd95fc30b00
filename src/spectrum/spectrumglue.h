// The main window's glue to its spectrum renderer: create it once at start (the main window owns it), then draw the
// stream started last on every tick of the 50 ms timer.
#pragma once

#include "audio/engine/engine.h"
#include "spectrum/spectrum_vis.h"

#include <memory>

namespace klangor::spectrum {

class SpectrumPaintBox;

// Where DrawSpectrum puts the frame inside the paint box: two rows up, so the bars stand on row height − 3 and the
// bottom row stays black.
inline constexpr int SpectrumOffsetX = 0;
inline constexpr int SpectrumOffsetY = -2;

// Creates a renderer of the paint box's size drawing its bars in the active-caption colour with yellow peaks on black.
std::unique_ptr<TSpectrum> InitSpectrum(int Width, int Height);

// One tick of the display: `spectrum` draws the FFT of `lied` into `target`, or nothing at all without a renderer
// or unless `lied` is playing (a stopped, paused or stalled stream, a freed handle, 0 before any start), so the last
// frame and the heights stay as they were. A failed FFT request draws an empty frame. Allocates nothing.
void DrawSpectrum(audio::Engine& engine, audio::Handle lied, TSpectrum* spectrum, SpectrumPaintBox& target);

} // namespace klangor::spectrum
