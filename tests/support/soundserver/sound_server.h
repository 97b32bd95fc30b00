// A PulseAudio server of a test's own, and environment variables set for a test's duration. Free of Qt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace klangor::test {

// Sets an environment variable for the life of the object; without a value it is unset for that time.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// A PulseAudio server with the same null sink as the test script's (klangor_null), on a socket in `dir`. It can be
// stopped and started again on the same socket, as when a desktop's sound server restarts.
class PrivateSoundServer
{
public:
    explicit PrivateSoundServer(const std::filesystem::path& dir);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // What PULSE_SERVER must say to reach it.
    std::string address() const;
    // Starts it and waits (bounded) until it answers.
    bool start();
    // Ends it at once, as a crash would.
    void stop();
    // Stops it where it is (SIGSTOP), as a server that hangs, and lets it go on (SIGCONT): it keeps its clients'
    // connections and takes new ones meanwhile, but answers none.
    void stall();
    void resume();

private:
    std::filesystem::path dir_;
    std::filesystem::path socket_;
    pid_t pid_ = -1;
};

// A null sink loaded into the server PULSE_SERVER names, and unloaded again, as a USB interface is plugged and pulled.
class NullSink
{
public:
    // Plugs it in: `name` as the server names it, `description` as the desktop shows it (no blanks).
    NullSink(std::string name, std::string description);
    ~NullSink();
    NullSink(const NullSink&) = delete;
    NullSink& operator=(const NullSink&) = delete;

    // Whether it loaded.
    bool plug();
    void pull();
    bool plugged() const { return module_ > 0; }
    const std::string& name() const { return name_; }
    std::string monitor() const { return name_ + ".monitor"; }

private:
    std::string name_;
    std::string description_;
    int module_ = 0;
};

// The set-up of a test that plays through a PulseAudio server of its own: the server started, this process pointed
// at it and the engine's output kind chosen for the object's life; the hall's and the headphones' outputs beside its
// default null sink where the test asks for them.
class OwnSoundServer
{
public:
    explicit OwnSoundServer(const std::filesystem::path& dir)
        : server_(dir)
    { }

    // Skips the test where pulseaudio is not installed, or fails it where the test script promised the servers;
    // `kind` is what KLANGOR_AUDIO_OUTPUT says (nullptr: left as it is). Run it under ASSERT_NO_FATAL_FAILURE and
    // return where the test IsSkipped().
    void start(const char* kind = "pulse");
    // Plugs in "klangor_hall" (Saal-Interface) and "klangor_phones" (Kopfhoerer).
    void plugHallAndPhones();

    PrivateSoundServer& server() { return server_; }
    NullSink& hall() { return *hall_; }
    NullSink& phones() { return *phones_; }

private:
    PrivateSoundServer server_;
    std::optional<ScopedEnv> pulse_;
    std::optional<ScopedEnv> kind_;
    std::optional<NullSink> hall_; // after the server's address: unplugged while it still answers
    std::optional<NullSink> phones_;
};

} // namespace klangor::test
