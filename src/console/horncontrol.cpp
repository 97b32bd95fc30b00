/*
 * Keeps the horn's pitch, loudness and enabled flag, and sounds it while the set of holders is not
 * empty. The first hold starts the sound; the last release, or silence, ends it. The enabled flag
 * is only stored and announced: hold does not check it.
 */
#include "console/horncontrol.h"

#include "audio/bassladen.h"

HornControl::HornControl(klangor::audio::Engine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{ }

// The horn's callback must not reach a state that is gone.
HornControl::~HornControl()
{
    if (m_horn.SineStream != 0) {
        m_engine.StreamFree(m_horn.SineStream);
    }
}

void HornControl::setAmplitude(double amplitude)
{
    // exchange stores the new value and returns the old one in one step, so setting the same value
    // again announces nothing.
    if (m_horn.Amplitude.exchange(amplitude) != amplitude) {
        Q_EMIT changed();
    }
}

void HornControl::setFrequency(double frequency)
{
    if (m_horn.Frequency.exchange(frequency) != frequency) {
        Q_EMIT changed();
    }
}

void HornControl::raiseFrequency(int position)
{
    // The slider's move has already set the pitch: at 120 Hz it follows position, at 100 or 90 Hz
    // it becomes 100.
    setFrequency(m_horn.Frequency > hornsettings::frequencyFloor ? hornsettings::frequencyAt(position)
                                                                 : hornsettings::frequencyFloor);
}

void HornControl::setDefaults()
{
    setFrequency(hornsettings::defaultFrequency);
    setAmplitude(hornsettings::defaultAmplitude);
}

void HornControl::setEnabled(bool enabled)
{
    if (enabled != m_enabled) {
        m_enabled = enabled;
        Q_EMIT enabledChanged(enabled);
    }
}

void HornControl::hold(Holder holder)
{
    // insert reports false for a holder already in the set. A second holder makes the size 2, so
    // the running sound is left alone.
    if (!m_holders.insert(holder).second || m_holders.size() > 1) {
        return; // already sounding
    }
    // After a failed start the holder stays in the set, so its release still sends the matching
    // soundingChanged(false).
    if (!HupeAn(m_engine, m_horn)) {
        Q_EMIT errorReported(
            errorReportText(QStringLiteral("Kann Wiedergabe nicht starten."), m_engine.ErrorGetCode()));
    }
    Q_EMIT soundingChanged(true);
}

void HornControl::release(Holder holder)
{
    // erase returns 0 for someone who holds nothing, so a stray release, or one after silence,
    // changes nothing.
    if (m_holders.erase(holder) != 0 && m_holders.empty()) {
        HupeAus(m_engine, m_horn);
        Q_EMIT soundingChanged(false);
    }
}

void HornControl::silence()
{
    if (!m_holders.empty()) {
        m_holders.clear();
        HupeAus(m_engine, m_horn);
        Q_EMIT soundingChanged(false);
    }
}
