#include "audio/engine/fft_analyzer.h"

#include <cmath>
#include <mutex>
#include <new>
#include <numbers>

namespace klangor::audio {

namespace {

std::mutex& plannerMutex()
{
    static std::mutex mutex; // FFTW's planner is not thread-safe, and several engines may exist at once
    return mutex;
}

} // namespace

FftAnalyzer::FftAnalyzer()
    : window_(kSize)
{
    for (std::size_t i = 0; i < kSize; ++i) {
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kSize));
    }
    std::lock_guard lock(plannerMutex());
    input_ = fftwf_alloc_real(kSize);
    output_ = fftwf_alloc_complex(kSize / 2 + 1);
    plan_ = input_ && output_ ? fftwf_plan_dft_r2c_1d(kSize, input_, output_, FFTW_ESTIMATE) : nullptr;
    if (!plan_) {
        fftwf_free(input_);
        fftwf_free(output_);
        throw std::bad_alloc();
    }
}

FftAnalyzer::~FftAnalyzer()
{
    std::lock_guard lock(plannerMutex());
    fftwf_destroy_plan(plan_);
    fftwf_free(input_);
    fftwf_free(output_);
}

void FftAnalyzer::analyze(const float* samples, float* magnitudes)
{
    for (std::size_t i = 0; i < kSize; ++i) {
        input_[i] = samples[i] * window_[i];
    }
    fftwf_execute(plan_);
    // A sine of amplitude A at a bin's centre gives |X| = A * sum(window) / 2 = A * kSize / 4.
    constexpr float kScale = 4.0f / kSize;
    for (std::size_t k = 0; k < kSize / 2; ++k) {
        magnitudes[k] = kScale * std::hypot(output_[k][0], output_[k][1]);
    }
}

} // namespace klangor::audio
