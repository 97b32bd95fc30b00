/*
 * Takes the smaller of the two distances, to the target and to the peak ceiling, as the gain in
 * decibels.
 */
#include "console/loudnessmatch.h"

#include <algorithm>
#include <cmath>

namespace loudness {

std::optional<Gain> matchedGain(const klangor::audio::Loudness& measured, double targetLufs)
{
    if (measured.status != klangor::audio::LOUDNESS_MEASURED || !std::isfinite(measured.integrated)
        || !std::isfinite(measured.truePeak)) {
        return std::nullopt;
    }
    // Measured at -24 with a peak of -3 and a target of -18, it is 6 dB to the target but 2 dB to
    // the ceiling: the gain is 2 dB, peak limited.
    const double toTarget = targetLufs - measured.integrated;
    const double toCeiling = truePeakCeilingDbtp - measured.truePeak;
    return Gain{std::min(toTarget, toCeiling), toCeiling < toTarget};
}

double linear(double db)
{
    return std::pow(10.0, db / 20.0);
}

} // namespace loudness
