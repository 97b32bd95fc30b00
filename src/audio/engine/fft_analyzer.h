// The magnitudes behind ChannelGetData(DATA_FFT1024). Not thread-safe: one analyser per engine, used under the
// engine's lock.
#pragma once

#include <cstddef>
#include <fftw3.h>
#include <vector>

namespace klangor::audio {

class FftAnalyzer
{
public:
    static constexpr std::size_t kSize = 1024;

    FftAnalyzer();
    ~FftAnalyzer();
    FftAnalyzer(const FftAnalyzer&) = delete;
    FftAnalyzer& operator=(const FftAnalyzer&) = delete;

    // `samples`: kSize mono samples, oldest first. `magnitudes`: kSize / 2 values, bin k at k * 44100 / 1024 Hz.
    void analyze(const float* samples, float* magnitudes);

private:
    std::vector<float> window_;
    float* input_;
    fftwf_complex* output_;
    fftwf_plan plan_;
};

} // namespace klangor::audio
