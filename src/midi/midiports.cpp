/*
 * Hands the callbacks on to the opener of the chosen backend and matches port names against the
 * configured parts.
 */
#include "midi/midiports.h"

std::unique_ptr<MidiPorts> openMidiPorts(MidiSettings::Backend backend, MidiPorts::Callbacks callbacks, QString* error)
{
    return backend == MidiSettings::Backend::Jack ? openJackMidiPorts(std::move(callbacks), error)
                                                  : openAlsaMidiPorts(std::move(callbacks), error);
}

bool portMatches(const std::string& name, const QStringList& parts)
{
    // An empty list matches nothing, but an empty part would match every name.
    const QString shown = QString::fromStdString(name);
    return std::any_of(parts.begin(), parts.end(),
                       [&shown](const QString& part) { return shown.contains(part, Qt::CaseInsensitive); });
}
