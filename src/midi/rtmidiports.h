// The program's ports through RtMidi: virtual ports named `klangor` that the backend's own code connects to the
// controllers. The output on either backend; the input on the ALSA sequencer, whose ports hand over whole messages
// (JACK's input is read by the JACK backend itself, which splits the bytes as the MIDI standard does).
#pragma once

#include "midi/midiports.h"

#include <rtmidi/RtMidi.h>

class RtMidiOutput
{
public:
    // Throws RtMidiError where the backend cannot be used.
    explicit RtMidiOutput(RtMidi::Api api);

    void send(const MidiMessage& message);

private:
    RtMidiOut m_out;
};

class RtMidiInput
{
public:
    // Throws RtMidiError where the backend cannot be used.
    RtMidiInput(RtMidi::Api api, const MidiPorts::Callbacks& callbacks);

private:
    static void received(double stamp, std::vector<unsigned char>* message, void* user);

    std::function<void(const unsigned char*, std::size_t)> m_message;
    RtMidiIn m_in;
};
