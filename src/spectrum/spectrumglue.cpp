#include "spectrumglue.h"

namespace klangor::spectrum {

std::unique_ptr<TSpectrum> Spectrum;

TSpectrum& InitSpectrum(int Width, int Height)
{
    Spectrum = std::make_unique<TSpectrum>(Width, Height);
    Spectrum->setMode(DrawTypeBars);
    Spectrum->setBackColor(clBlack);
    Spectrum->setPen(clActiveCaption);
    Spectrum->setPeak(clYellow);
    return *Spectrum;
}

void DrawSpectrum(audio::Engine& engine, audio::Handle lied, SpectrumPaintBox& target)
{
    if (!Spectrum || engine.ChannelIsActive(lied) != audio::ACTIVE_PLAYING) {
        return;
    }
    TFFTData fft{};
    if (engine.ChannelGetData(lied, fft.data(), audio::DATA_FFT1024) < 0) {
        // Whatever a failed request left in the buffer is not a spectrum.
        fft.fill(0.0f);
    }
    Spectrum->Draw(target, fft, SpectrumOffsetX, SpectrumOffsetY);
}

} // namespace klangor::spectrum
