// The program's input and output through RtMidi, on either backend: virtual ports named `klangor` that the backend's
// own code connects to the controllers.
#pragma once

#include "midi/midiports.h"

#include <rtmidi/RtMidi.h>

class RtMidiPair
{
public:
    // Throws RtMidiError where the backend cannot be used.
    RtMidiPair(RtMidi::Api api, const MidiPorts::Callbacks& callbacks);

    void send(const MidiMessage& message);

private:
    static void received(double stamp, std::vector<unsigned char>* message, void* user);

    std::function<void(const unsigned char*, std::size_t)> m_message;
    RtMidiIn m_in;
    RtMidiOut m_out;
};
