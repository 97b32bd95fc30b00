// Loudness matching's settings: whether jingles are matched, and to which target. With matching on, each jingle
// starts with the gain that brings it to the target (the rule in loudnessmatch.h); a jingle not yet measured when it
// starts plays unmatched this time. Off at first: every file plays as it is.
#pragma once

#include "console/loudnessmatch.h"

#include <QObject>
#include <optional>

class LoudnessMatching : public QObject
{
    Q_OBJECT

public:
    explicit LoudnessMatching(QObject* parent = nullptr);

    bool matchLoudness() const { return m_match; }
    double target() const { return m_target; }
    void setMatchLoudness(bool match);
    // Clamped to the targets the rule allows.
    void setTarget(double lufs);
    // The gain a jingle of `measured` loudness gets at its start: none with matching off or without a measurement.
    // Every start and every view of the gain asks here.
    std::optional<loudness::Gain> startGain(const klangor::audio::Loudness& measured) const;

Q_SIGNALS:
    // Matching was switched, or the target changed.
    void changed();

private:
    bool m_match = false;
    double m_target = loudness::defaultTargetLufs;
};
