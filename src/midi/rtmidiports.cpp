#include "midi/rtmidiports.h"

namespace {

// RtMidi's warnings (a JACK server that went away) would otherwise go to standard error on every call: the MIDI
// window says what matters.
void quiet(RtMidiError::Type, const std::string&, void*) { }

} // namespace

RtMidiPair::RtMidiPair(RtMidi::Api api, const MidiPorts::Callbacks& callbacks)
    : m_message(callbacks.message)
    , m_in(api, midiPortName)
    , m_out(api, midiPortName)
{
    m_in.setErrorCallback(quiet);
    m_out.setErrorCallback(quiet);
    // SysEx, clock and active sensing never reach the program's code: a busy controller costs nothing.
    m_in.ignoreTypes(true, true, true);
    m_in.setCallback(&RtMidiPair::received, this);
    m_in.openVirtualPort(midiPortName);
    m_out.openVirtualPort(midiPortName);
}

void RtMidiPair::send(const MidiMessage& message)
{
    m_out.sendMessage(&message);
}

void RtMidiPair::received(double, std::vector<unsigned char>* message, void* user)
{
    static_cast<RtMidiPair*>(user)->m_message(message->data(), message->size());
}
