// The MIDI system as the program sees it: an input and an output of its own, both named `klangor`,
// the other programs' ports, connections from and to them, and news of ports that come and go. One implementation
// per backend (midiports_alsa.cpp: the ALSA sequencer; midiports_jack.cpp: a JACK server), chosen by the settings.
#pragma once

#include "midi/midisettings.h"
#include "midi/padlights.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MidiPorts
{
public:
    // Called on threads of the backend's own: hand the work on and return.
    struct Callbacks
    {
        // A channel message arrived at the program's input (the backend's input thread: RtMidi's, or JACK's process
        // thread). Clock, active sensing and SysEx are dropped before this.
        std::function<void(const unsigned char* bytes, std::size_t size)> message;
        // A port came or went (the backend's notification thread).
        std::function<void()> portsChanged;
        // The server went away: these ports are dead (the backend's notification thread).
        std::function<void()> lost;
    };

    virtual ~MidiPorts() = default;

    // The other programs' ports that send (candidates for the program's input) and that take messages (for its
    // output), by their full names.
    virtual std::vector<std::string> sources() = 0;
    virtual std::vector<std::string> destinations() = 0;
    // Connects a source to the program's input, or the program's output to a destination. True when the
    // connection is there (also when it was before).
    virtual bool connectSource(const std::string& port) = 0;
    virtual bool connectDestination(const std::string& port) = 0;
    // Sends one message from the program's output.
    virtual void send(const MidiMessage& message) = 0;
};

// Opens the program's ports on `backend`. Nothing, with `error` saying why in German, where there is no sequencer
// or no server.
std::unique_ptr<MidiPorts> openMidiPorts(MidiSettings::Backend backend, MidiPorts::Callbacks callbacks, QString* error);
std::unique_ptr<MidiPorts> openAlsaMidiPorts(MidiPorts::Callbacks callbacks, QString* error);
std::unique_ptr<MidiPorts> openJackMidiPorts(MidiPorts::Callbacks callbacks, QString* error);

// The program's own ports' name.
inline const std::string midiPortName = "klangor";

// Whether the port `name` is one of the controllers named by `parts` (a part of the name, in any case).
bool portMatches(const std::string& name, const QStringList& parts);
