// The horn as the console offers it: its pitch and loudness, whether its button is offered on the main window, and
// the sound while anyone holds it.
#pragma once

#include "horn/horn.h"

#include <QObject>
#include <QString>
#include <set>

class HornControl : public QObject
{
    Q_OBJECT

public:
    explicit HornControl(klangor::audio::Engine& engine, QObject* parent = nullptr);
    ~HornControl() override;

    const HornState& state() const { return m_horn; }
    // Loudness (on the 16-bit scale) and pitch (Hz); a sounding horn follows at once.
    void setAmplitude(double amplitude);
    void setFrequency(double frequency);
    // The higher button, once it has moved the pitch slider to `position`: the pitch follows the slider while it is
    // above 100 Hz, and is held at 100 Hz once it has come down to that or below. It judges by the pitch the
    // slider's move left, so only this button keeps the floor.
    void raiseFrequency(int position);
    void setDefaults();
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // Whoever holds a horn button, by any number that is its own. The horn sounds while any holder holds it; a
    // holder that presses again still holds once, and its release never silences another's hold.
    using Holder = quintptr;
    void hold(Holder holder);
    void release(Holder holder);
    bool holds(Holder holder) const { return m_holders.count(holder) != 0; }
    bool sounding() const { return !m_holders.empty(); }
    // Lets go of every holder.
    void silence();

Q_SIGNALS:
    void changed(); // loudness or pitch
    void enabledChanged(bool enabled);
    void soundingChanged(bool sounding);
    // The horn could not start: the report for the operator.
    void errorReported(const QString& text);

private:
    klangor::audio::Engine& m_engine;
    HornState m_horn;
    bool m_enabled = false;
    std::set<Holder> m_holders;
};
