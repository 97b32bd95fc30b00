/*
 * Runs a pulseaudio process as a child, points this process at it through environment variables,
 * and loads and unloads null sinks with pactl. OwnSoundServer ties these together: start()
 * launches the server and then sets PULSE_SERVER, which the pactl calls of NullSink inherit, so
 * the sinks have to be plugged after it. The process id and the module number double as state: a
 * value not above zero means there is nothing to signal or unload, so stop() and pull() may be
 * repeated.
 */
#include "support/soundserver/sound_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace klangor::test {

namespace {

// The strings as the null-terminated array of pointers that exec takes.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    // The pointers reach into the strings themselves: `strings` must outlive the result and stay
    // unchanged while it is in use.
    std::vector<char*> out;
    for (std::string& text : strings) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value)
    : name_(name)
{
    // Copied before the change below, since setenv may invalidate what getenv returned. A variable
    // that was not set leaves saved_ empty, and the destructor unsets it again.
    if (const char* saved = std::getenv(name)) {
        saved_ = saved;
    }
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_);
}

PrivateSoundServer::PrivateSoundServer(const std::filesystem::path& dir)
    : dir_(dir)
    , socket_(dir / "native")
{
    // The temporary stream closes at the end of the statement, so the configuration is complete
    // before start() names it to the server.
    std::ofstream(dir_ / "server.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                      << socket_.string() << "\n"
                                      << "load-module module-null-sink sink_name=klangor_null rate=44100 channels=2\n"
                                      << "set-default-sink klangor_null\n";
}

PrivateSoundServer::~PrivateSoundServer()
{
    stop();
}

std::string PrivateSoundServer::address() const
{
    return "unix:" + socket_.string();
}

bool PrivateSoundServer::start()
{
    // Spawned with its environment and its silenced error output prepared beforehand: a forked child of a process
    // whose other threads (the engine's, libpulse's) may hold a lock at the fork, of the environment or of stderr,
    // would wait on it for ever before it reached exec.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        // Inherited entries are dropped because a lookup among duplicates usually finds the first,
        // which would hide the two added below.
        const std::string_view text(*entry);
        if (!text.starts_with("HOME=") && !text.starts_with("XDG_RUNTIME_DIR=")) {
            environment.emplace_back(text);
        }
    }
    environment.push_back("HOME=" + dir_.string());
    environment.push_back("XDG_RUNTIME_DIR=" + dir_.string());
    // Staying in the foreground keeps pid_ the server's own id, which stop() and stall() signal. A
    // negative idle time keeps it running without clients.
    std::vector<std::string> args{"pulseaudio",
                                  "--daemonize=no",
                                  "--system=no",
                                  "--exit-idle-time=-1",
                                  "--use-pid-file=no",
                                  "-n",
                                  "-F",
                                  (dir_ / "server.pa").string()};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int failed
        = ::posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, pointers(args).data(), pointers(environment).data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        // After a failed spawn the id is unspecified, and stop() must not signal it.
        pid_ = -1;
        return false;
    }
    // A successful spawn does not mean that the socket answers yet, so a client asks up to 100
    // times, 100 ms apart: about ten seconds, plus the time pactl takes.
    const std::string probe = "PULSE_SERVER=" + address() + " pactl info >/dev/null 2>&1";
    for (int tries = 0; tries < 100; ++tries) {
        if (std::system(probe.c_str()) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void PrivateSoundServer::stop()
{
    // kill() with -1 would signal every process this user may signal. SIGKILL also ends a server
    // that stall() has stopped, and waitpid leaves no zombie behind.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

void PrivateSoundServer::stall()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGSTOP);
    }
}

void PrivateSoundServer::resume()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
    }
}

NullSink::NullSink(std::string name, std::string description)
    : name_(std::move(name))
    , description_(std::move(description))
{
    plug();
}

NullSink::~NullSink()
{
    pull();
}

bool NullSink::plug()
{
    const std::string command = "pactl load-module module-null-sink rate=44100 channels=2 sink_name=" + name_
        + " sink_properties=device.description=" + description_;
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[64];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        ::pclose(pipe);
    }
    // pactl prints the new module's number, so "23\n" gives 23; empty output gives 0, which counts
    // as not plugged.
    module_ = std::atoi(output.c_str());
    return module_ > 0;
}

void NullSink::pull()
{
    if (module_ > 0) {
        std::system(("pactl unload-module " + std::to_string(module_) + " >/dev/null 2>&1").c_str());
        module_ = 0;
    }
}

void OwnSoundServer::start(const char* kind)
{
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) {
        if (std::getenv("KLANGOR_TEST_SERVERS_REQUIRED")) {
            FAIL() << "pulseaudio is not installed";
        }
        GTEST_SKIP() << "pulseaudio is not installed";
    }
    ASSERT_TRUE(server_.start());
    // Set once the server answers; a failed start returns above and leaves the environment alone.
    pulse_.emplace("PULSE_SERVER", server_.address());
    if (kind) {
        kind_.emplace("KLANGOR_AUDIO_OUTPUT", kind);
    }
}

void OwnSoundServer::plugHallAndPhones()
{
    hall_.emplace("klangor_hall", "Saal-Interface");
    phones_.emplace("klangor_phones", "Kopfhoerer");
    ASSERT_TRUE(hall_->plugged() && phones_->plugged());
}

} // namespace klangor::test
