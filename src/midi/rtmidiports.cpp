#include "midi/rtmidiports.h"

namespace {

// RtMidi's warnings (a JACK server that went away) would otherwise go to standard error on every call: the MIDI
// window says what matters.
void quiet(RtMidiError::Type, const std::string&, void*) { }

} // namespace

RtMidiOutput::RtMidiOutput(RtMidi::Api api)
    : m_out(api, midiPortName)
{
    m_out.setErrorCallback(quiet);
    m_out.openVirtualPort(midiPortName);
}

void RtMidiOutput::send(const MidiMessage& message)
{
    m_out.sendMessage(&message);
}

RtMidiInput::RtMidiInput(RtMidi::Api api, const MidiPorts::Callbacks& callbacks)
    : m_message(callbacks.message)
    , m_in(api, midiPortName)
{
    m_in.setErrorCallback(quiet);
    // SysEx, clock and active sensing never reach the program's code: a busy controller costs nothing.
    m_in.ignoreTypes(true, true, true);
    m_in.setCallback(&RtMidiInput::received, this);
    m_in.openVirtualPort(midiPortName);
}

void RtMidiInput::received(double, std::vector<unsigned char>* message, void* user)
{
    static_cast<RtMidiInput*>(user)->m_message(message->data(), message->size());
}
