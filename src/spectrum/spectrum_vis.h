// The spectrum renderer: turns one FFT request into a frame of bars with falling peaks, drawn off-screen and then
// handed to the paint box in one copy, so nothing flickers at twenty frames a second.
#pragma once

#include "spectrum/spectrum_maths.h"
#include "spectrum/tcolor.h"

#include <QImage>
#include <array>

namespace klangor::spectrum {

class SpectrumPaintBox;

// Draws bars in the pen colour with peak lines in the peak colour.
class TSpectrum
{
public:
    // The frame gets this size for good and starts black.
    TSpectrum(int Width, int Height);

    TSpectrum(const TSpectrum&) = delete;
    TSpectrum& operator=(const TSpectrum&) = delete;

    // Draws one frame off-screen and copies it to `target` at its (0, 0). X and Y shift every column inside the
    // frame.
    void Draw(SpectrumPaintBox& target, const TFFTData& FFTData, int X, int Y);

    // The frame drawn last.
    const QImage& frame() const { return VisBuff; }

    TColor BackColor() const { return BkgColor; }
    void setBackColor(TColor value) { BkgColor = value; }
    // Largest bar and peak height in pixels.
    int Height() const { return SpecHeight; }
    void setHeight(int value) { SpecHeight = value; }
    TColor Pen() const { return PenColor; }
    void setPen(TColor value) { PenColor = value; }
    TColor Peak() const { return PeakColor; }
    void setPeak(TColor value) { PeakColor = value; }
    // Step between the FFT values of neighbouring columns; columns whose value would lie outside the FFT buffer
    // (a step outside 0..3) show nothing.
    int Res() const { return DrawRes; }
    void setRes(int value) { DrawRes = value; }
    bool FrameClear() const { return FrmClear; }
    void setFrameClear(bool value) { FrmClear = value; }
    int PeakFallOff() const { return PeakFall; }
    void setPeakFallOff(int value) { PeakFall = value; }
    int LineFallOff() const { return LineFall; }
    void setLineFallOff(int value) { LineFall = value; }
    // Bar width in pixels; columns stand Width + 1 pixels apart.
    int Width() const { return ColWidth; }
    void setWidth(int value) { ColWidth = value; }
    bool DrawPeak() const { return ShowPeak; }
    void setDrawPeak(bool value) { ShowPeak = value; }

private:
    QImage VisBuff;
    TColor BkgColor = clBlack;
    int SpecHeight = 100;
    TColor PenColor = clWhite;
    TColor PeakColor = clYellow;
    int DrawRes = 1;
    bool FrmClear = true;
    int PeakFall = 1;
    int LineFall = 3;
    int ColWidth = 1;
    bool ShowPeak = true;

public:
    // Current peak and (falling) bar height of each column, in pixels. They persist from frame to frame.
    std::array<int, ColumnCount> FFTPeacks{};
    std::array<int, ColumnCount> FFTFallOff{};
};

} // namespace klangor::spectrum
