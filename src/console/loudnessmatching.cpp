/*
 * Holds the switch and the target that startGain reads anew at each call, and signals a setting
 * when its value really changes.
 */
#include "console/loudnessmatching.h"

#include <algorithm>

LoudnessMatching::LoudnessMatching(QObject* parent)
    : QObject(parent)
{ }

void LoudnessMatching::setMatchLoudness(bool match)
{
    if (match != m_match) {
        m_match = match;
        Q_EMIT changed();
    }
}

void LoudnessMatching::setTarget(double lufs)
{
    lufs = std::clamp(lufs, loudness::minTargetLufs, loudness::maxTargetLufs);
    // Compared after the clamp: at a target of -10, asking for -5 emits nothing.
    if (lufs != m_target) {
        m_target = lufs;
        Q_EMIT changed();
    }
}

std::optional<loudness::Gain> LoudnessMatching::startGain(const klangor::audio::Loudness& measured) const
{
    if (!m_match) {
        return std::nullopt;
    }
    return loudness::matchedGain(measured, m_target);
}
