/*
 * Runs a dummy-backend JACK server as a child process and puts a scripted MIDI client on it. A
 * test starts or joins a server first, because the client opens with whatever JACK_DEFAULT_SERVER
 * names at that moment. Messages then pass between the test's thread and JACK's process thread
 * through two ring buffers, one for each direction, each with one writer and one reader. Delivery
 * is asynchronous, so tests poll for its effects with the event-loop wait at the end.
 */
#include "midi/jacktestpad.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <jack/midiport.h>
#include <unistd.h>

namespace {

constexpr std::size_t ringBytes = 1 << 16;

} // namespace

QString JackServer::name()
{
    // An empty variable counts as unset. The process id keeps the fallback name apart from that of
    // a test process running at the same time.
    const QString shared = qEnvironmentVariable(sharedVariable);
    return shared.isEmpty() ? QStringLiteral("klangor-test-%1").arg(getpid()) : shared;
}

void JackServer::useShared()
{
    qputenv("JACK_DEFAULT_SERVER", name().toLatin1());
    qputenv("JACK_NO_AUDIO_RESERVATION", "1");
}

JackServer::JackServer(const QString& name)
    : m_process(std::make_unique<QProcess>())
{
    // Set before the start, since jackd and jack_wait inherit this environment and take the server
    // name from it. Clients opened later in this process find the same server.
    qputenv("JACK_DEFAULT_SERVER", name.toLatin1());
    qputenv("JACK_NO_AUDIO_RESERVATION", "1");
    // The dummy backend's xrun reports on a busy machine are no news for the tests.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(QStringLiteral("jackd"),
                     {QStringLiteral("--no-realtime"), QStringLiteral("-d"), QStringLiteral("dummy"),
                      QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-p"), QStringLiteral("256")});
    // jack_wait returns as soon as the server answers.
    QProcess wait;
    wait.setStandardOutputFile(QProcess::nullDevice());
    wait.setStandardErrorFile(QProcess::nullDevice());
    // jack_wait gives up after 10 seconds by itself; the 15 seconds allowed below are longer, so
    // normally its exit code decides and not our timeout.
    wait.start(QStringLiteral("jack_wait"), {QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("10")});
    m_running = m_process->waitForStarted() && wait.waitForFinished(15000) && wait.exitStatus() == QProcess::NormalExit
        && wait.exitCode() == 0;
}

JackServer::~JackServer()
{
    m_process->terminate();
    // Five seconds for an orderly end, then a kill, so that the server does not outlive the
    // object.
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished();
    }
}

TestPad::TestPad(const std::string& name)
{
    // JackNoStartServer makes the open fail where no server runs, instead of starting one behind
    // the test's back.
    m_client = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    if (!m_client) {
        return;
    }
    m_out = jack_port_register(m_client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    m_in = jack_port_register(m_client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    m_toSend = jack_ringbuffer_create(ringBytes);
    m_got = jack_ringbuffer_create(ringBytes);
    // Ports and rings exist before activation, because the callback may run from then on and uses
    // all of them.
    jack_set_process_callback(m_client, &TestPad::process, this);
    jack_activate(m_client);
}

TestPad::~TestPad()
{
    if (m_client) {
        // Deactivating first stops the callback, which would otherwise touch the rings while they
        // are freed.
        jack_deactivate(m_client);
        jack_client_close(m_client);
        jack_ringbuffer_free(m_toSend);
        jack_ringbuffer_free(m_got);
    }
}

void TestPad::send(const std::vector<unsigned char>& message)
{
    // One length byte goes before each message: {0x90, 36, 100} is stored as 3, 0x90, 36, 100.
    const auto size = static_cast<unsigned char>(message.size());
    jack_ringbuffer_write(m_toSend, reinterpret_cast<const char*>(&size), 1);
    jack_ringbuffer_write(m_toSend, reinterpret_cast<const char*>(message.data()), message.size());
}

std::vector<std::vector<unsigned char>> TestPad::received()
{
    std::vector<std::vector<unsigned char>> messages;
    unsigned char size = 0;
    while (jack_ringbuffer_read(m_got, reinterpret_cast<char*>(&size), 1) == 1) {
        std::vector<unsigned char> message(size);
        jack_ringbuffer_read(m_got, reinterpret_cast<char*>(message.data()), size);
        messages.push_back(std::move(message));
    }
    return messages;
}

int TestPad::process(jack_nframes_t frames, void* user)
{
    auto* pad = static_cast<TestPad*>(user);
    void* out = jack_port_get_buffer(pad->m_out, frames);
    jack_midi_clear_buffer(out);
    unsigned char size = 0;
    // The length is only peeked at until its whole message is there, since this thread can run
    // between the two writes in send().
    while (jack_ringbuffer_peek(pad->m_toSend, reinterpret_cast<char*>(&size), 1) == 1
           && jack_ringbuffer_read_space(pad->m_toSend) >= std::size_t(size) + 1) {
        jack_ringbuffer_read_advance(pad->m_toSend, 1);
        unsigned char bytes[256];
        jack_ringbuffer_read(pad->m_toSend, reinterpret_cast<char*>(bytes), size);
        jack_midi_event_write(out, 0, bytes, size);
    }
    if (const int perSecond = pad->m_floodPerSecond.load(); perSecond > 0) {
        // At 1000 a second, a period of 256 frames at 48000 Hz owes 5.33 messages: five go out and
        // the fraction is carried over, so about every third period sends six.
        pad->m_floodDue += double(perSecond) * frames / jack_get_sample_rate(pad->m_client);
        // Spread over the period, clock and notes by turns.
        const int count = int(pad->m_floodDue);
        pad->m_floodDue -= count;
        for (int i = 0; i < count; ++i) {
            // Five messages in 256 frames fall on frames 0, 51, 102, 153 and 204. JACK wants
            // events in time order, which holds because the queued messages above all sit at frame
            // 0.
            const auto at = jack_nframes_t(std::size_t(i) * frames / std::size_t(count));
            if (i % 2 == 0) {
                const unsigned char clock = 0xF8;
                jack_midi_event_write(out, at, &clock, 1);
            } else {
                const unsigned char note[3] = {static_cast<unsigned char>(pad->m_floodNoteOn ? 0x8F : 0x9F), 127, 64};
                pad->m_floodNoteOn = !pad->m_floodNoteOn;
                jack_midi_event_write(out, at, note, 3);
            }
        }
    } else {
        pad->m_floodDue = 0.0;
    }
    void* in = jack_port_get_buffer(pad->m_in, frames);
    const jack_nframes_t count = jack_midi_get_event_count(in);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        // A message that does not fit is dropped whole, so the length bytes in the ring stay in
        // step with their data.
        if (jack_midi_event_get(&event, in, i) == 0 && jack_ringbuffer_write_space(pad->m_got) > event.size + 1) {
            const auto size = static_cast<unsigned char>(event.size);
            jack_ringbuffer_write(pad->m_got, reinterpret_cast<const char*>(&size), 1);
            jack_ringbuffer_write(pad->m_got, reinterpret_cast<const char*>(event.buffer), event.size);
        }
    }
    return 0;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // The event loop has to turn here, or work queued for this thread would never run and the
        // condition could not come true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}
