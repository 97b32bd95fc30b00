// The [midi] group of the program's settings file: the backend, the controllers to connect to by a part of their
// ports' names, the lit pads' profile and one mapping per action. Learnt mappings are written back there.
#pragma once

#include "midi/midimapping.h"

#include <QString>
#include <QStringList>

struct MidiSettings
{
    enum class Backend { Alsa, Jack };
    Backend backend = Backend::Alsa;
    QStringList inputs; // parts of the names of the ports to take messages from
    QStringList outputs; // parts of the names of the ports whose pads are lit
    QString profile = QStringLiteral("generic");
    int readyVelocity = 0; // the generic profile's velocities
    int playingVelocity = 127;
    MidiMappings mappings;

    friend bool operator==(const MidiSettings&, const MidiSettings&) = default;
};

// The profiles of lit pads, by the names the settings file takes.
const QStringList& padProfileNames();

// Reads [midi] from the settings file at `path`. A value that cannot be read is ignored with one line on standard
// error naming the file, the key and the value; so is a mapping to a pad an earlier key already has.
MidiSettings readMidiSettings(const QString& path);
// Writes one action's mapping (none: the key is removed), leaving the rest of the file as it is.
void writeMidiMapping(const QString& path, const MidiAction& action, const std::optional<MidiBinding>& binding);
