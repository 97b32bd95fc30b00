// A private JACK server for the tests (jackd's dummy backend: no sound card, no ALSA driver), and a pad controller
// of our own on it: a JACK client that sends what the test gives it and keeps what it receives.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <memory>
#include <string>
#include <vector>

class QProcess;

// Starts `jackd --no-realtime -d dummy` under a server name of this test process's own (JACK_DEFAULT_SERVER), so
// parallel test runs never meet, and stops it at the end. Where CTest started one server for the whole run
// (tests/midi/jack-server), its name is in KLANGOR_TEST_JACK_SERVER and the process uses that one instead.
class JackServer
{
public:
    static constexpr const char* sharedVariable = "KLANGOR_TEST_JACK_SERVER";

    // Makes `name` the default server of this process and starts it.
    explicit JackServer(const QString& name = JackServer::name());
    ~JackServer();
    bool running() const { return m_running; }
    // The run's shared server where there is one, else this process's own server name.
    static QString name();
    // Makes the run's shared server the default server of this process.
    static void useShared();

private:
    std::unique_ptr<QProcess> m_process;
    bool m_running = false;
};

class TestPad
{
public:
    // A client named `name` with a MIDI output "out" and a MIDI input "in".
    explicit TestPad(const std::string& name);
    ~TestPad();
    TestPad(const TestPad&) = delete;
    TestPad& operator=(const TestPad&) = delete;

    bool ok() const { return m_client != nullptr; }
    void send(const std::vector<unsigned char>& message);
    // From now on sends `perSecond` messages a second of its own besides: MIDI clock, and Note On and Note Off by
    // turns on note 127 of channel 16 (which no test maps), half and half. 0 stops it.
    void flood(int perSecond) { m_floodPerSecond.store(perSecond); }
    // What reached "in" since the last call.
    std::vector<std::vector<unsigned char>> received();

private:
    static int process(jack_nframes_t frames, void* user);

    jack_client_t* m_client = nullptr;
    jack_port_t* m_out = nullptr;
    jack_port_t* m_in = nullptr;
    jack_ringbuffer_t* m_toSend = nullptr;
    jack_ringbuffer_t* m_got = nullptr;
    std::atomic<int> m_floodPerSecond{0};
    double m_floodDue = 0.0; // messages owed to the flood (process thread only)
    bool m_floodNoteOn = false;
};

// Runs the event loop until `condition` holds or `timeoutMs` has passed: messages cross the JACK server, which
// delivers them in its own time.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
