// The JACK backend on a JACK server (a real one, or PipeWire's): a client of the program's own with the input port,
// whose messages it splits itself as the MIDI standard reads a byte stream (RtMidi's JACK input takes every message
// after a SysEx that lacks its end for part of that SysEx), that learns of ports coming and going from the server's
// registration callback and makes the connections; the output is RtMidi's.
#include "midi/midiports.h"
#include "midi/rtmidiports.h"

#include <algorithm>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <mutex>
#include <optional>
#include <set>

namespace {

// Ports of MIDI type whose flags include `flags`, by their full names.
std::vector<std::string> midiPorts(jack_client_t* client, unsigned long flags)
{
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    for (std::size_t i = 0; ports && ports[i]; ++i) {
        names.emplace_back(ports[i]);
    }
    jack_free(ports);
    return names;
}

class JackMidiPorts final : public MidiPorts
{
public:
    JackMidiPorts(jack_client_t* client, Callbacks callbacks)
        : m_client(client)
        , m_callbacks(std::move(callbacks))
    { }

    ~JackMidiPorts() override
    {
        // No news from the server while the ports go.
        jack_deactivate(m_client);
        m_output.reset();
        jack_client_close(m_client);
    }

    bool open(QString* error)
    {
        m_inputPort = jack_port_register(m_client, midiPortName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!m_inputPort) {
            *error = QStringLiteral("Die MIDI-Anschlüsse von Klangor ließen sich bei JACK nicht anlegen.");
            return false;
        }
        m_input = jack_port_name(m_inputPort);
        // The program's output is told apart from another Klangor's (on another display) as the one that appears
        // while it opens it.
        const std::vector<std::string> before = midiPorts(m_client, 0);
        jack_set_process_callback(m_client, &JackMidiPorts::process, this);
        jack_set_port_registration_callback(m_client, &JackMidiPorts::registered, this);
        jack_on_shutdown(m_client, &JackMidiPorts::shutDown, this);
        if (jack_activate(m_client) != 0) {
            *error = QStringLiteral("Der JACK-Server nimmt keine Verbindung an.");
            return false;
        }
        try {
            m_output.emplace(RtMidi::UNIX_JACK);
        } catch (const RtMidiError& e) {
            *error = QStringLiteral("MIDI über JACK geht nicht: %1").arg(QString::fromStdString(e.getMessage()));
            return false;
        }
        const std::string suffix = ':' + midiPortName;
        for (const std::string& port : midiPorts(m_client, JackPortIsOutput)) {
            if (std::find(before.begin(), before.end(), port) == before.end() && port.ends_with(suffix)) {
                m_outputName = port;
            }
        }
        if (m_outputName.empty()) {
            *error = QStringLiteral("Die MIDI-Anschlüsse von Klangor ließen sich bei JACK nicht anlegen.");
            return false;
        }
        return true;
    }

    std::vector<std::string> sources() override { return others(JackPortIsOutput, m_outputName); }
    std::vector<std::string> destinations() override { return others(JackPortIsInput, m_input); }

    bool connectSource(const std::string& port) override { return connect(port, m_input); }
    bool connectDestination(const std::string& port) override { return connect(m_outputName, port); }

    void send(const MidiMessage& message) override { m_output->send(message); }

private:
    // The server's process thread: the input's events of this period, in their order, split into messages.
    static int process(jack_nframes_t frames, void* user)
    {
        auto* ports = static_cast<JackMidiPorts*>(user);
        void* buffer = jack_port_get_buffer(ports->m_inputPort, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0) {
                ports->m_reader.read(event.buffer, event.size, ports->m_callbacks.message);
            }
        }
        return 0;
    }

    std::vector<std::string> others(unsigned long flags, const std::string& own)
    {
        std::vector<std::string> ports = midiPorts(m_client, flags);
        std::erase(ports, own);
        const std::lock_guard lock(m_goneMutex);
        std::erase_if(ports, [this](const std::string& port) { return m_gone.count(port) != 0; });
        return ports;
    }

    bool connect(const std::string& from, const std::string& to)
    {
        const int result = jack_connect(m_client, from.c_str(), to.c_str());
        return result == 0 || result == EEXIST;
    }

    // The server tells of a port going before it leaves the lists: it is kept out of them from here on.
    static void registered(jack_port_id_t id, int registering, void* user)
    {
        auto* ports = static_cast<JackMidiPorts*>(user);
        if (const jack_port_t* port = jack_port_by_id(ports->m_client, id)) {
            const std::lock_guard lock(ports->m_goneMutex);
            registering ? void(ports->m_gone.erase(jack_port_name(port)))
                        : void(ports->m_gone.insert(jack_port_name(port)));
        }
        ports->m_callbacks.portsChanged();
    }

    static void shutDown(void* user) { static_cast<JackMidiPorts*>(user)->m_callbacks.lost(); }

    jack_client_t* m_client;
    Callbacks m_callbacks;
    jack_port_t* m_inputPort = nullptr;
    MidiStreamReader m_reader; // the process thread's only
    std::optional<RtMidiOutput> m_output;
    std::string m_input;
    std::string m_outputName;
    std::mutex m_goneMutex;
    std::set<std::string> m_gone; // ports unregistered, until a port of that name registers again
};

void silent(const char*) { }

} // namespace

std::unique_ptr<MidiPorts> openJackMidiPorts(MidiPorts::Callbacks callbacks, QString* error)
{
    // libjack's own complaints (no server) would go to standard error at every try: the program says it once.
    jack_set_error_function(silent);
    jack_set_info_function(silent);
    // Named as the program's ports are: the input is `klangor:klangor`.
    jack_client_t* client = jack_client_open(midiPortName.c_str(), JackNoStartServer, nullptr);
    if (!client) {
        *error = QStringLiteral("Kein JACK-Server: MIDI ist aus, bis einer läuft.");
        return nullptr;
    }
    auto ports = std::make_unique<JackMidiPorts>(client, std::move(callbacks));
    if (!ports->open(error)) {
        return nullptr;
    }
    return ports;
}
