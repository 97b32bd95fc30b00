// The ALSA backend: RtMidi's ports on the ALSA sequencer, where every USB MIDI controller appears (under PulseAudio
// and PipeWire alike), and a sequencer client of the program's own that follows the system's announce port on a
// thread of its own and makes the connections. Ports are found by name, never by their client numbers, which change
// at every plug-in.
#include "midi/midiports.h"
#include "midi/rtmidiports.h"

#include <alsa/asoundlib.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

// One port as ports() found it at that moment; the address holds only until the device is plugged
// in again, so it is looked up afresh for each connection.
struct AlsaPort
{
    std::string name; // "client:port"
    snd_seq_addr_t address{};
    unsigned int capability = 0;
    bool own = false; // one of the program's own ports
};

// Both bits of a mask are needed: the plain one allows the transfer itself, the SUBS one lets
// another client set up a subscription to the port.
constexpr unsigned int readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned int writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

// Works with separate sequencer clients: RtMidi's input and output carry the messages, while m_seq
// lists ports, subscribes them to each other and hears the announcements.
class AlsaMidiPorts final : public MidiPorts
{
public:
    AlsaMidiPorts(snd_seq_t* seq, Callbacks callbacks)
        : m_seq(seq)
        , m_callbacks(std::move(callbacks))
        , m_wake(eventfd(0, EFD_CLOEXEC))
    { }

    // The watch thread goes first because it polls m_wake and reads from m_seq, which are closed
    // below. It is not joinable when open() failed before starting it.
    ~AlsaMidiPorts() override
    {
        if (m_watch.joinable()) {
            // An eventfd takes a count of eight bytes; a count above zero makes m_wake readable,
            // which ends the endless poll in watch().
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
            m_watch.join();
        }
        m_input.reset();
        m_output.reset();
        close(m_wake);
        snd_seq_close(m_seq);
    }

    // On false the object is only fit to be destroyed; the destructor copes with whatever part was
    // set up by then.
    bool open(QString* error)
    {
        snd_seq_set_client_name(m_seq, "klangor-ports");
        // The system client delivers its news here, so the port must be writable. Without the
        // SUBS_WRITE bit it fails the writable mask and destinations() does not list it.
        const int announce = snd_seq_create_simple_port(
            m_seq, "announce", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
        if (announce < 0 || m_wake < 0
            || snd_seq_connect_from(m_seq, announce, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
            *error = QStringLiteral("Der ALSA-Sequencer meldet keine neuen Geräte.");
            return false;
        }
        try {
            m_input.emplace(RtMidi::LINUX_ALSA, m_callbacks);
            m_output.emplace(RtMidi::LINUX_ALSA);
        } catch (const RtMidiError& e) {
            *error = QStringLiteral("MIDI über ALSA geht nicht: %1").arg(QString::fromStdString(e.getMessage()));
            return false;
        }
        // Started last, so that the thread runs only once everything else has succeeded and the
        // failures above have no thread to stop.
        m_watch = std::thread([this] { watch(); });
        return true;
    }

    std::vector<std::string> sources() override { return names(readable); }
    std::vector<std::string> destinations() override { return names(writable); }

    bool connectSource(const std::string& port) override { return subscribe(port, readable, writable); }
    bool connectDestination(const std::string& port) override { return subscribe(port, writable, readable); }

    void send(const MidiMessage& message) override { m_output->send(message); }

private:
    std::vector<AlsaPort> ports()
    {
        std::vector<AlsaPort> found;
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        // These two live on the stack of this function and vanish when it returns, so they are not
        // freed, and what is kept from them is copied into found.
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        // The query returns the next client above the given one, so -1 starts before the first;
        // the port query below works the same way.
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(m_seq, client) >= 0) {
            const int id = snd_seq_client_info_get_client(client);
            // The system client's own ports, its timer and announcements, are not controllers.
            if (id == SND_SEQ_CLIENT_SYSTEM) {
                continue;
            }
            // The process id alone is not enough, since this process also owns the announce port;
            // a port is the program's own only when its name is midiPortName too. Another running
            // copy has a different process id, so its ports count as foreign.
            const bool own = snd_seq_client_info_get_pid(client) == getpid();
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(m_seq, port) >= 0) {
                found.push_back(
                    {std::string(snd_seq_client_info_get_name(client)) + ':' + snd_seq_port_info_get_name(port),
                     *snd_seq_port_info_get_addr(port), snd_seq_port_info_get_capability(port),
                     own && midiPortName == snd_seq_port_info_get_name(port)});
            }
        }
        return found;
    }

    std::vector<std::string> names(unsigned int capability)
    {
        std::vector<std::string> names;
        for (const AlsaPort& port : ports()) {
            // Compared with the whole mask: a port with just one of the two bits is left out.
            if (!port.own && (port.capability & capability) == capability) {
                names.push_back(port.name);
            }
        }
        return names;
    }

    // Connects `port` (with `capability`) to the program's own port with `ownCapability`, in the direction they give.
    bool subscribe(const std::string& name, unsigned int capability, unsigned int ownCapability)
    {
        // Kept until the end of the function, as other and own point into it.
        const std::vector<AlsaPort> all = ports();
        const AlsaPort* other = nullptr;
        const AlsaPort* own = nullptr;
        for (const AlsaPort& port : all) {
            if (!port.own && port.name == name && (port.capability & capability) == capability) {
                other = &port;
            } else if (port.own && (port.capability & ownCapability) == ownCapability) {
                own = &port;
            }
        }
        // The port may have been unplugged since its name was listed; that is a plain false.
        if (!other || !own) {
            return false;
        }
        snd_seq_port_subscribe_t* subscription = nullptr;
        snd_seq_port_subscribe_alloca(&subscription);
        // The mask gives the direction: connectSource passes readable for the other port, which
        // then sends to the program; connectDestination passes writable, and the program's output
        // sends.
        const bool toProgram = capability == readable;
        snd_seq_port_subscribe_set_sender(subscription, toProgram ? &other->address : &own->address);
        snd_seq_port_subscribe_set_dest(subscription, toProgram ? &own->address : &other->address);
        const int result = snd_seq_subscribe_port(m_seq, subscription);
        // The sequencer answers EBUSY when the same subscription exists already, which counts as
        // connected.
        return result == 0 || result == -EBUSY;
    }

    // The watch thread: sleeps until the announce port has news or the ports are closed.
    void watch()
    {
        // One entry more than the sequencer needs, the last being m_wake: with one sequencer
        // descriptor, fds has two entries.
        const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
        std::vector<pollfd> fds(std::size_t(count) + 1);
        snd_seq_poll_descriptors(m_seq, fds.data(), unsigned(count), POLLIN);
        fds.back() = {m_wake, POLLIN, 0};
        while (poll(fds.data(), fds.size(), -1) >= 0 && !(fds.back().revents & POLLIN)) {
            // Plugging in one device can bring several events; those read in one go lead to a
            // single portsChanged.
            bool changed = false;
            snd_seq_event_t* event = nullptr;
            while (snd_seq_event_input(m_seq, &event) >= 0 && event) {
                changed = changed || event->type == SND_SEQ_EVENT_PORT_START || event->type == SND_SEQ_EVENT_PORT_EXIT
                    || event->type == SND_SEQ_EVENT_PORT_CHANGE;
                // Asks only for events already fetched into the library's buffer. At zero the loop
                // goes back to poll, which returns at once if the kernel holds more.
                if (snd_seq_event_input_pending(m_seq, 0) == 0) {
                    break;
                }
            }
            if (changed) {
                // Runs on this thread, and the destructor joins it: a callback waiting for the
                // thread that destroys the ports would never return.
                m_callbacks.portsChanged();
            }
        }
    }

    snd_seq_t* m_seq;
    Callbacks m_callbacks;
    int m_wake;
    // Optional so that open() can build them inside its try block, where RtMidi's exceptions
    // become an error text.
    std::optional<RtMidiInput> m_input;
    std::optional<RtMidiOutput> m_output;
    std::thread m_watch;
};

} // namespace

std::unique_ptr<MidiPorts> openAlsaMidiPorts(MidiPorts::Callbacks callbacks, QString* error)
{
    snd_seq_t* seq = nullptr;
    // Looked for first: alsa-lib would complain on standard error at every try while the device is missing.
    if (access("/dev/snd/seq", F_OK) != 0 || snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
        *error = QStringLiteral("Kein ALSA-Sequencer (/dev/snd/seq): MIDI ist aus, bis er da ist.");
        return nullptr;
    }
    // From here the object owns seq and closes it in its destructor, also when open() fails.
    auto ports = std::make_unique<AlsaMidiPorts>(seq, std::move(callbacks));
    if (!ports->open(error)) {
        return nullptr;
    }
    return ports;
}
