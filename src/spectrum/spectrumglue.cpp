/*
 * Sets up a renderer with its colours, then on each draw checks that the stream is playing before
 * fetching its FFT data and passing that on.
 */
#include "spectrum/spectrumglue.h"

namespace klangor::spectrum {

std::unique_ptr<TSpectrum> InitSpectrum(int Width, int Height)
{
    auto spectrum = std::make_unique<TSpectrum>(Width, Height);
    spectrum->setBackColor(clBlack);
    spectrum->setPen(clActiveCaption);
    spectrum->setPeak(clYellow);
    return spectrum;
}

void DrawSpectrum(audio::Engine& engine, audio::Handle lied, TSpectrum* spectrum, SpectrumPaintBox& target)
{
    // The null test comes first, so without a renderer the engine is not asked.
    if (!spectrum || engine.ChannelIsActive(lied) != audio::ACTIVE_PLAYING) {
        return;
    }
    TFFTData fft{};
    if (engine.ChannelGetData(lied, fft.data(), audio::DATA_FFT1024) < 0) {
        // Whatever a failed request left in the buffer is not a spectrum.
        fft.fill(0.0f);
    }
    spectrum->Draw(target, fft, SpectrumOffsetX, SpectrumOffsetY);
}

} // namespace klangor::spectrum
