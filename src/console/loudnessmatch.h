// Loudness matching: the plain gain that brings a measured jingle to the target loudness, never past the true-peak
// ceiling. No limiter and no compression: one gain for the whole jingle, chosen before it starts.
#pragma once

#include "audio/engine/engine.h"

#include <optional>

namespace loudness {

// ReplayGain 2.0's reference and what DJ software matches to: loud enough for a hall without the operator riding the
// fader, with room below the ceiling for the peaks of most jingles (see the README).
inline constexpr double defaultTargetLufs = -18.0;
// What a target may be; anything else in the settings file is taken as the default.
inline constexpr double minTargetLufs = -30.0;
inline constexpr double maxTargetLufs = -10.0;
// A matched jingle's true peak stays at or below this.
inline constexpr double truePeakCeilingDbtp = -1.0;

struct Gain
{
    double db = 0.0;
    bool peakLimited = false; // the ceiling, not the target, set it
};

// The gain for a jingle of `measured` loudness at `targetLufs`; nothing for a jingle that was not measured, is
// silent, too short to gate, or whose analysis failed: it plays unmatched.
std::optional<Gain> matchedGain(const klangor::audio::Loudness& measured, double targetLufs);

// The linear factor of `db` decibels.
double linear(double db);

} // namespace loudness
